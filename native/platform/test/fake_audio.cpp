/*
 * Lets a test play the audio layer: it scripts outcomes first, then pushes samples and errors into
 * whatever streams the application built. An input stream is a thin handle that forwards to its
 * device, which keeps the callbacks and flags under its own mutex. For screen capture, FakeAudio
 * points at the capture started last and delivers through it to that capture's outputs. Deliveries
 * run with the mutex held, so a callback must not call a locking method of the same fake, or it
 * deadlocks.
 */
#include "platform/test/fake_audio.hpp"

namespace qv::platform::testing {

namespace {

class FakeInputStream final : public InputStream {
 public:
  explicit FakeInputStream(std::shared_ptr<FakeInputDevice> device) : device_(std::move(device)) {}
  // The shared pointer keeps the device alive at least as long as the stream, so this call always
  // has a target.
  ~FakeInputStream() override { device_->close_stream(); }
  Result<void> play() override { return device_->play(); }

 private:
  std::shared_ptr<FakeInputDevice> device_;
};

}  // namespace

Result<std::string> FakeInputDevice::name() const {
  if (!name_) return Error("device name unavailable");
  return *name_;
}

Result<InputConfig> FakeInputDevice::default_input_config() const {
  if (config_error) return Error(*config_error);
  return config_;
}

Result<std::unique_ptr<InputStream>> FakeInputDevice::build_input_stream(const InputConfig& config,
                                                                         InputDataCallback data,
                                                                         InputErrorCallback error) {
  // Checked before anything changes, so a refused build leaves the recorded configuration and
  // callbacks as they were.
  if (build_error) return Error(*build_error);
  {
    std::lock_guard lock(mutex_);
    stream_open_ = true;
    built_ = config;
    data_ = std::move(data);
    error_ = std::move(error);
  }
  // shared_from_this needs the device to be owned by a shared_ptr already; a device on the stack
  // would throw here.
  return std::unique_ptr<InputStream>(std::make_unique<FakeInputStream>(shared_from_this()));
}

void FakeInputDevice::hold_play() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void FakeInputDevice::release_play() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  released_.notify_all();
}

Result<void> FakeInputDevice::play() {
  std::unique_lock lock(mutex_);
  // Blocks the calling thread while held, which lets a test observe a start that is still pending.
  // The scripted error is looked at only after the release.
  released_.wait(lock, [&] { return !held_; });
  if (play_error) return Error(*play_error);
  playing_ = true;
  return {};
}

// Resets the flags and drops the callbacks, so later deliveries return false. The built
// configuration stays, and a test can still read it after the stream is gone.
void FakeInputDevice::close_stream() {
  std::lock_guard lock(mutex_);
  stream_open_ = false;
  playing_ = false;
  data_ = {};
  error_ = nullptr;
}

bool FakeInputDevice::fail_stream(const std::string& error) {
  std::lock_guard lock(mutex_);
  // An open stream is enough; it need not be playing.
  if (!stream_open_ || !error_) return false;
  error_(error);
  return true;
}

bool FakeInputDevice::stream_open() const {
  std::lock_guard lock(mutex_);
  return stream_open_;
}

bool FakeInputDevice::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

std::optional<InputConfig> FakeInputDevice::built_config() const {
  std::lock_guard lock(mutex_);
  return built_;
}

// Holds its owner by reference, so the FakeAudio must outlive every capture it creates.
struct FakeAudio::Capture final : CaptureStream {
  explicit Capture(FakeAudio& owner) : owner(owner) {}
  // Unregisters before the outputs are destroyed. Taking the owner's mutex also waits for a
  // delivery in progress, so deliver never walks a dead list.
  ~Capture() override { owner.clear_capture(this); }

  Result<void> add_stream_output(std::shared_ptr<StreamOutput> output, StreamOutputType type) override {
    if (owner.add_output_error) return Error(*owner.add_output_error);
    // Takes no lock, so outputs belong here before start_capture makes this object visible to
    // deliver.
    outputs.emplace_back(std::move(output), type);
    return {};
  }
  Result<void> start_capture() override {
    if (owner.start_error) return Error(*owner.start_error);
    owner.set_capture(this);
    return {};
  }
  Result<void> stop_capture() override {
    owner.clear_capture(this);
    return {};
  }

  FakeAudio& owner;
  std::vector<std::pair<std::shared_ptr<StreamOutput>, StreamOutputType>> outputs;
};

Result<ShareableContent> FakeAudio::shareable_content() {
  if (content_error) return Error(*content_error);
  return ShareableContent{displays};
}

Result<std::unique_ptr<CaptureStream>> FakeAudio::create_stream(const Display& display,
                                                                const StreamConfiguration& config) {
  std::lock_guard lock(mutex_);
  display_ = display;
  config_ = config;
  // Counts creations, whether or not the stream is ever started.
  ++created_;
  return std::unique_ptr<CaptureStream>(std::make_unique<Capture>(*this));
}

Result<std::vector<std::shared_ptr<InputDevice>>> FakeAudio::devices() {
  if (devices_error) return Error(*devices_error);
  return std::vector<std::shared_ptr<InputDevice>>(input_devices.begin(), input_devices.end());
}

std::shared_ptr<InputDevice> FakeAudio::default_input_device() { return default_device; }

void FakeAudio::set_capture(Capture* capture) {
  std::lock_guard lock(mutex_);
  capture_ = capture;
}

void FakeAudio::clear_capture(Capture* capture) {
  std::lock_guard lock(mutex_);
  // Only the registered capture may clear the pointer: if A starts, then B, destroying A leaves B
  // running.
  if (capture_ == capture) capture_ = nullptr;
}

bool FakeAudio::deliver(const SampleBuffer& buffer, StreamOutputType type) {
  std::lock_guard lock(mutex_);
  if (capture_ == nullptr) return false;
  // The type registered with an output is not compared; each output gets the buffer with the type
  // passed here.
  for (auto& output : capture_->outputs) output.first->did_output_sample_buffer(buffer, type);
  return true;
}

bool FakeAudio::deliver_channels(const std::vector<std::vector<float>>& channels) {
  SampleBuffer buffer;
  // Sizes are in bytes: a channel of 480 floats gives 1920.
  for (const auto& c : channels) buffer.audio_buffers.push_back({c.data(), c.size() * sizeof(float), 1});
  return deliver(buffer);
}

bool FakeAudio::capturing() const {
  std::lock_guard lock(mutex_);
  return capture_ != nullptr;
}

std::optional<Display> FakeAudio::captured_display() const {
  std::lock_guard lock(mutex_);
  return display_;
}

std::optional<StreamConfiguration> FakeAudio::captured_config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

int FakeAudio::streams_created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

}  // namespace qv::platform::testing
