/*
 * Captures system audio through ScreenCaptureKit, or finds a loopback input device by name for
 * systems where that is not possible. The platform calls AudioHandler with sample buffers, which
 * it interleaves and puts on a bounded queue. A worker thread takes the blocks off, mixes them to
 * mono, resamples them and passes them to forward_samples. MacAudioStream owns the capture stream
 * and the worker; dropping the stream closes the queue, which ends the worker's wait.
 */
#include "audio/macos.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <system_error>

#include "audio/convert.hpp"
#include "lib/app_state.hpp"
#include "lib/log.hpp"
#include "platform/system.hpp"

namespace qv::audio {

namespace {

using Block = std::vector<float>;

constexpr std::size_t kQueueCapacity = 256;
// The longest the worker waits for a block before it looks at the stop flag again.
constexpr std::chrono::milliseconds kReceiveTimeout{200};
constexpr std::uint32_t kCaptureRate = 48000;
// 100 ms at 48 kHz; the ratio of 1/3 makes that about 1600 output samples.
constexpr std::size_t kChunkFrames = 4800;
// Must stay lower case, since they are searched for in names that ascii_lower has already folded.
constexpr std::array<std::string_view, 4> kLoopbackFragments = {"blackhole", "soundflower", "loopback", "vb-cable"};

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass unaltered and the locale
// has no influence.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// ["a", "b"], quotes and backslashes escaped.
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (const auto& name : names) {
    if (out.size() > 1) out += ", ";
    out += '"';
    for (char c : name) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

// Yields an empty list when there is no audio platform, so the caller ends in its "needs virtual
// device" error rather than a separate one. Devices without input configurations or without a
// readable name are left out.
std::vector<std::string> input_device_names(platform::App& app) {
  std::vector<std::string> names;
  auto input = app.state<platform::AudioPlatform>();
  if (!input) return names;
  auto devices = input->devices();
  // An unreadable list counts as empty.
  if (!devices) return names;
  for (const auto& device : devices.value()) {
    if (!device->has_input_configs()) continue;
    if (auto name = device->name()) names.push_back(std::move(name).value());
  }
  return names;
}

// The samples of one buffer; none without data or below four bytes.
std::span<const float> floats(const platform::AudioBuffer& buffer) {
  if (buffer.data == nullptr || buffer.byte_size < 4) return {};
  return {static_cast<const float*>(buffer.data), buffer.byte_size / 4};
}

// The platform's own error where it names the cause, otherwise under `hint`.
Error with_hint(const platform::AudioPlatform& platform, Error error, const char* hint) {
  return platform.errors_name_cause() ? std::move(error) : std::move(error).context(hint);
}

}  // namespace

Result<std::string> find_virtual_loopback_device(platform::App& app) {
  auto system = app.state<platform::SystemInfo>();
  const platform::OsVersion v = system ? system->os_version() : platform::OsVersion{};
  auto names = input_device_names(app);
  auto log = log::get(kMacLogTarget);
  log->info("[audio.mac] macOS {}.{}.{} — SCK audio unavailable, looking for virtual loopback device in {}", v.major,
            v.minor, v.patch, quoted_list(names));
  // Device order decides, not fragment order: with "VB-Cable" listed before "BlackHole 2ch", the
  // first is returned although "blackhole" is the first fragment.
  for (const auto& name : names) {
    const auto lower = ascii_lower(name);
    for (auto fragment : kLoopbackFragments) {
      if (lower.find(fragment) != std::string::npos) {
        log->info("[audio.mac] using virtual loopback device: {}", name);
        return name;
      }
    }
  }
  return Error(fmt::format(
      "{}: macOS {}.{} cannot capture system audio natively. Install a virtual audio device (e.g. BlackHole 2ch), "
      "create a Multi-Output Device (built-in speakers + BlackHole) in Audio MIDI Setup, and select it as the "
      "system output.",
      "SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE", v.major, v.minor));
}

// Expects one buffer per channel: the first is left, the second right, and further ones are
// ignored. A single buffer is used for both sides. The samples are copied into a block of their
// own, so the queue holds no pointer into the platform's buffer. The result of try_send is
// ignored, so a block the queue does not take is not sent again.
void AudioHandler::did_output_sample_buffer(const platform::SampleBuffer& buffer, platform::StreamOutputType type) {
  if (type != platform::StreamOutputType::Audio) return;
  const auto& buffers = buffer.audio_buffers;
  if (buffers.empty()) return;
  const auto left = floats(buffers[0]);
  // A shorter second channel limits the block to its length.
  const auto right = buffers.size() >= 2 ? floats(buffers[1]) : left;
  // With 480 left and 400 right samples the block holds 400 pairs, 800 floats.
  const std::size_t n = std::min(left.size(), right.size());
  Block block(2 * n);
  for (std::size_t j = 0; j < n; ++j) {
    block[2 * j] = left[j];
    block[2 * j + 1] = right[j];
  }
  queue_.try_send(std::move(block));
}

MacAudioStream::MacAudioStream(std::unique_ptr<platform::CaptureStream> stream,
                               std::shared_ptr<std::atomic<bool>> stop_flag, std::thread worker)
    : stream_(std::move(stream)), stop_flag_(std::move(stop_flag)), worker_(std::move(worker)) {}

// The destructor repeats stop(), which finds `stream_` and `worker_` empty if it already ran and
// then only logs and sets the flag.
MacAudioStream::~MacAudioStream() { (void)stop(); }

// The order matters. Capture ends and the stream is dropped first, so the worker's receive can
// return Closed at once instead of running into its timeout. The flag is set before the join,
// because the worker's loop needs one of the two signals to end.
Result<void> MacAudioStream::stop() {
  log::get(kMacLogTarget)->info("[audio.mac] stopping");
  if (stream_) {
    (void)stream_->stop_capture();
    // Releases the handler and with it the queue's only sending end.
    stream_.reset();
  }
  stop_flag_->store(true);
  if (worker_) {
    if (worker_->joinable()) worker_->join();
    worker_.reset();
  }
  return {};
}

// Runs on the worker thread until the flag is set, the queue closes or resampling fails. The inner
// lambda confines `conversion`, whose sink refers to `app` and `state`, so it is gone before those
// two are reset. An error ends the worker and is only logged; nobody is told through the stream
// object.
void run_system_audio_worker(Receiver<Block> queue, std::shared_ptr<platform::App> app,
                             std::shared_ptr<AppState> state, std::shared_ptr<std::atomic<bool>> stop_flag) {
  auto outcome = [&]() -> Result<void> {
    auto conversion = BlockConversion::create(kChunkFrames, 1.0 / 3.0, 4 * kChunkFrames,
                                              [&](std::span<const float> b) { forward_samples(*app, *state, b); });
    if (!conversion) return std::move(conversion).error();
    while (!stop_flag->load()) {
      std::optional<Block> block;
      const auto status = queue.recv_for(block, kReceiveTimeout);
      // No audio for 200 ms is not an error; the loop just checks the flag again.
      if (status == RecvStatus::Timeout) continue;
      if (status == RecvStatus::Closed) break;
      if (auto r = conversion->append(mix_stereo(*block)); !r) return r;
    }
    return {};
  }();
  { auto released = std::move(queue); }
  stop_flag.reset();
  app.reset();
  state.reset();
  auto log = log::get(kMacLogTarget);
  if (!outcome) log->error("[audio.mac] worker error: {}", outcome.error().message());
  log->info("[audio.mac] worker exited");
}

// Builds the chain from its far end: display, configuration, queue, stream, handler, and the
// worker last. Any failure on the way returns before a MacAudioStream exists, so the local objects
// clean up after themselves.
Result<std::unique_ptr<AudioStream>> start_sck_audio_stream(const std::shared_ptr<platform::App>& app,
                                                            const std::shared_ptr<AppState>& state) {
  log::get(kMacLogTarget)->info("[audio.mac] starting ScreenCaptureKit stream");
  constexpr const char* kContentFailed = "SCShareableContent::get failed (Screen Recording permission?)";
  auto capture = app->state<platform::AudioPlatform>();
  if (!capture) return Error("no screen-capture service").context(kContentFailed);
  auto content = capture->shareable_content();
  if (!content) return with_hint(*capture, std::move(content).error(), kContentFailed);
  if (content->displays.empty()) return Error("no displays available");
  const platform::Display display = content->displays.front();

  platform::StreamConfiguration config;
  // Only an audio output is added to the stream, so the picture is kept at 2 by 2 pixels.
  config.width = 2;
  config.height = 2;
  config.captures_audio = true;
  config.sample_rate = kCaptureRate;
  config.channel_count = 2;

  // Blocks that arrive between start_capture and the worker's first receive wait in this queue.
  auto [tx, rx] = make_channel<Block>(kQueueCapacity);
  auto stream = capture->create_stream(display, config);
  if (!stream) return with_hint(*capture, std::move(stream).error(), "start_capture failed");
  auto handler = std::make_shared<AudioHandler>(std::move(tx));
  if (auto added = stream.value()->add_stream_output(std::move(handler), platform::StreamOutputType::Audio); !added)
    return std::move(added).error().context("add_stream_output failed");
  if (auto started = stream.value()->start_capture(); !started)
    return with_hint(*capture, std::move(started).error(), "start_capture failed");

  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::thread worker;
  // Capture is already running here, so a thread that cannot be created has to stop it explicitly
  // before the error goes back.
  try {
    worker = std::thread(run_system_audio_worker, std::move(rx), app, state, stop_flag);
  } catch (const std::system_error& e) {
    (void)stream.value()->stop_capture();
    return Error(e.what()).context("spawn audio worker failed");
  }
  return std::unique_ptr<AudioStream>(
      std::make_unique<MacAudioStream>(std::move(stream).value(), std::move(stop_flag), std::move(worker)));
}

}  // namespace qv::audio
