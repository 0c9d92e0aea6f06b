/*
 * Captures sound through PulseAudio in two forms: the default output's monitor, split into one
 * float buffer per channel, and input sources as interleaved 16-bit or float samples. The queries
 * each open a connection of their own, read what they need and drop it on return. A running stream
 * instead owns a recorder that calls back with raw bytes, which are copied into typed buffers
 * reused from one delivery to the next. Consumers see those buffers only during the callback and
 * must copy what they keep.
 */
#include "platform/desktop/pulse_audio.hpp"

#include <fmt/format.h>

#include <cstring>
#include <mutex>

#include "platform/desktop/pulse_connection.hpp"
#include "platform/desktop/pulse_monitor.hpp"
#include "platform/desktop/pulse_record.hpp"

namespace qv::platform::desktop {

namespace {

using pulse::Connection;
using pulse::MonitorRecorder;
using pulse::RecordStream;
using pulse::SourceInfo;

// One delivery per 100 ms block: shorter fragments bring no block sooner, they only wake the
// audio server and the capture thread more often.
constexpr std::chrono::milliseconds kFragment{100};

// The screen-capture stream: the default sink's monitor as 32-bit floats, one
// buffer per channel per delivery.
class PulseCaptureStream final : public CaptureStream {
 public:
  explicit PulseCaptureStream(StreamConfiguration config) : config_(config) {}
  ~PulseCaptureStream() override {
    // The recorder's callback reads the outputs and the planes, so the recorder goes first.
    record_.reset();
    outputs_.clear();
  }

  Result<void> add_stream_output(std::shared_ptr<StreamOutput> output, StreamOutputType type) override {
    // The delivery callback walks the list without a lock, so the list must not change while a
    // recorder exists. After stop_capture outputs can be added again.
    if (record_) return Error("outputs are added before the capture starts");
    outputs_.emplace_back(std::move(output), type);
    return {};
  }

  Result<void> start_capture() override {
    if (record_) return Error("capture already started");
    // Without audio the call succeeds and creates no recorder, so the stream does not count as
    // started.
    if (!config_.captures_audio) return {};
    // Zero channels would make deliver divide by zero. The upper limit also keeps the cast to
    // eight bits below exact.
    if (config_.channel_count == 0 || config_.channel_count > PA_CHANNELS_MAX)
      return Error(fmt::format("unsupported channel count {}", config_.channel_count));
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config_.sample_rate, static_cast<std::uint8_t>(config_.channel_count)};
    // The callback holds a bare this, so the recorder must not outlive the stream. It does not use
    // record_, which is set only after open has returned.
    auto record =
        MonitorRecorder::open(spec, kFragment, [this](const void* data, std::size_t bytes) { deliver(data, bytes); });
    if (!record) return std::move(record).error();
    record_ = std::move(record).value();
    return {};
  }

  Result<void> stop_capture() override {
    // Harmless when nothing runs. The outputs stay, so the capture can be started again.
    record_.reset();
    return {};
  }

 private:
  // On the loop thread.
  void deliver(const void* data, std::size_t bytes) {
    const std::size_t channels = config_.channel_count;
    // Integer division drops a trailing partial frame. A 100 ms block of stereo at 48000 Hz has
    // 38400 bytes: 38400 / (4 * 2) = 4800 frames.
    const std::size_t frames = bytes / (sizeof(float) * channels);
    // The planes keep their memory between deliveries, so blocks of a steady size allocate nothing
    // here after the first.
    planes_.resize(channels);
    for (auto& p : planes_) p.resize(frames);
    const auto* src = static_cast<const unsigned char*>(data);
    // Splits interleaved samples by channel. With two channels, frame 1 of channel 1 is float 1 *
    // 2 + 1 = 3, at byte 12. Copying with memcpy asks no alignment of the incoming data.
    for (std::size_t f = 0; f < frames; ++f)
      for (std::size_t c = 0; c < channels; ++c)
        std::memcpy(&planes_[c][f], src + (f * channels + c) * sizeof(float), sizeof(float));
    SampleBuffer buffer;
    // These entries point into the planes, so they are made only after the resizing above, which
    // may move the memory. The next delivery overwrites it.
    for (const auto& p : planes_) buffer.audio_buffers.push_back({p.data(), p.size() * sizeof(float), 1});
    // Outputs registered for another type stay in the list but receive nothing from this stream.
    for (auto& [output, type] : outputs_)
      if (type == StreamOutputType::Audio) output->did_output_sample_buffer(buffer, StreamOutputType::Audio);
  }

  StreamConfiguration config_;
  std::vector<std::pair<std::shared_ptr<StreamOutput>, StreamOutputType>> outputs_;
  std::vector<std::vector<float>> planes_;
  // Doubles as the started flag: set from a successful start with audio until stop_capture.
  std::unique_ptr<MonitorRecorder> record_;
};

// The recorder is already open when it arrives here, so a bad source or format shows up in
// build_input_stream, and play only has to uncork it.
class PulseInputStream final : public InputStream {
 public:
  explicit PulseInputStream(std::unique_ptr<RecordStream> record) : record_(std::move(record)) {}
  Result<void> play() override { return record_->uncork(); }

 private:
  std::unique_ptr<RecordStream> record_;
};

// Adapts a callback for typed samples to one for raw bytes. The vector lives in the closure, which
// is why the lambda is mutable, and gives the samples proper alignment. Channels stay interleaved,
// and bytes short of a whole sample are dropped: 7 bytes of 16-bit audio give 3 samples.
template <class Sample>
RecordStream::Data typed(std::function<void(std::span<const Sample>)> callback) {
  return [callback = std::move(callback), samples = std::vector<Sample>()](const void* data,
                                                                             std::size_t bytes) mutable {
    samples.resize(bytes / sizeof(Sample));
    std::memcpy(samples.data(), data, samples.size() * sizeof(Sample));
    callback(samples);
  };
}

// The format the stream asks for: the server converts the source's own format to
// it, 16-bit for sources of 16 bits or fewer, floats for the wider ones.
SampleFormat layer_format(pa_sample_format_t format) {
  switch (format) {
    case PA_SAMPLE_U8:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW:
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE: return SampleFormat::I16;
    // Integers of 24 and 32 bits and floats land here, since 16 bits would cut their precision.
    default: return SampleFormat::F32;
  }
}

// Holds the source as it was when listed; later changes on the server do not show. Opening a
// stream finds the source again by name.
class PulseInputDevice final : public InputDevice {
 public:
  explicit PulseInputDevice(SourceInfo info) : info_(std::move(info)) {}

  Result<std::string> name() const override { return info_.description.empty() ? info_.name : info_.description; }
  bool has_input_configs() const override { return true; }

  Result<InputConfig> default_input_config() const override {
    if (!pa_sample_spec_valid(&info_.spec)) return Error("source has no valid sample spec");
    return InputConfig{info_.spec.rate, info_.spec.channels, layer_format(info_.spec.format)};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, InputDataCallback data,
                                                          InputErrorCallback error) override {
    // The format starts invalid and is set by the branch that matches the callback.
    pa_sample_spec spec{PA_SAMPLE_INVALID, config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    RecordStream::Data deliver;
    // The callback's sample type and the configured format must agree. A float callback with an
    // I16 configuration is refused, because its bytes would otherwise be read as the wrong type.
    if (auto* f = std::get_if<std::function<void(std::span<const std::int16_t>)>>(&data);
        f != nullptr && config.format == SampleFormat::I16) {
      spec.format = PA_SAMPLE_S16NE;
      deliver = typed(std::move(*f));
    } else if (auto* g = std::get_if<std::function<void(std::span<const float>)>>(&data);
               g != nullptr && config.format == SampleFormat::F32) {
      spec.format = PA_SAMPLE_FLOAT32NE;
      deliver = typed(std::move(*g));
    } else {
      return Error(fmt::format("The requested stream configuration is not supported by the device ({})",
                               format_name(config.format)));
    }
    // Checks the rate and the channel count. It has to follow the branches above, since the
    // initial format never passes.
    if (!pa_sample_spec_valid(&spec)) return Error("The requested stream configuration is not supported by the device");
    auto record = RecordStream::open(info_.name, spec, {kFragment, true, true}, std::move(deliver), std::move(error));
    if (!record) return std::move(record).error();
    return std::unique_ptr<InputStream>(std::make_unique<PulseInputStream>(std::move(record).value()));
  }

 private:
  SourceInfo info_;
};

}  // namespace

Result<ShareableContent> PulseAudio::shareable_content() {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).error();
  auto server = connection.value()->server_info();
  if (!server) return std::move(server).error();
  ShareableContent content;
  // Asked for before the monitor, so that a server without an output gets an error that says so.
  if (server->default_sink.empty()) return Error("PulseAudio: no output device");
  auto monitor = connection.value()->monitor_of_sink(server->default_sink);
  if (!monitor) return std::move(monitor).error();
  // There is one entry, for the default sink, so its id can be fixed.
  content.displays.push_back({1, std::move(monitor).value()});
  return content;
}

// The display is ignored: the recorder is opened without naming a device. The server is not
// contacted until start_capture, so connection errors appear there.
Result<std::unique_ptr<CaptureStream>> PulseAudio::create_stream(const Display&, const StreamConfiguration& config) {
  return std::unique_ptr<CaptureStream>(std::make_unique<PulseCaptureStream>(config));
}

Result<std::vector<std::shared_ptr<InputDevice>>> PulseAudio::devices() {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).error();
  auto sources = connection.value()->sources();
  if (!sources) return std::move(sources).error();
  std::vector<std::shared_ptr<InputDevice>> out;
  // Monitors are not filtered out here, unlike in the search for the default device.
  for (auto& s : sources.value()) out.push_back(std::make_shared<PulseInputDevice>(std::move(s)));
  return out;
}

std::shared_ptr<InputDevice> PulseAudio::default_input_device() {
  // Discards the reason: null may mean no server, no default source or a default that is a
  // monitor. Call find_default_input_device directly to get the error.
  auto device = find_default_input_device();
  return device ? std::move(device).value() : nullptr;
}

Result<std::shared_ptr<InputDevice>> PulseAudio::find_default_input_device() {
  auto connection = Connection::open();
  if (!connection) return std::move(connection).error();
  auto server = connection.value()->server_info();
  if (!server) return std::move(server).error();
  if (server->default_source.empty()) return Error("no input device: the sound server has no default source");
  auto sources = connection.value()->sources();
  if (!sources) return std::move(sources).error();
  for (auto& s : sources.value()) {
    if (s.name != server->default_source) continue;
    // A monitor carries what an output plays, not what a microphone hears, so it is refused rather
    // than replaced by some other source.
    if (s.is_monitor) return Error("no input device: the default source is a monitor");
    return std::shared_ptr<InputDevice>(std::make_shared<PulseInputDevice>(std::move(s)));
  }
  // The name and the list come from two separate requests, so the source can disappear between
  // them.
  return Error("no input device: the default source " + server->default_source + " is gone");
}

}  // namespace qv::platform::desktop
