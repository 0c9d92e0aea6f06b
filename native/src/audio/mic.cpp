/*
 * Records from an input device on a dedicated worker thread. The worker opens the device itself,
 * reports success or failure once over a one-slot channel, and then converts blocks until it is
 * told to stop. Samples pass from the device callback, which only converts their format, through a
 * bounded queue to the worker, which mixes, resamples and forwards them. start_mic_stream waits
 * for the report, so its caller learns of a failed open directly, while later failures only reach
 * the log.
 */
#include "audio/mic.hpp"

#include <fmt/format.h>

#include <system_error>
#include <vector>

#include "audio/convert.hpp"
#include "lib/app_state.hpp"
#include "lib/log.hpp"
#include "platform/audio.hpp"

namespace qv::audio {

namespace {

using platform::InputConfig;
using platform::SampleFormat;
using Block = std::vector<float>;

constexpr std::size_t kQueueCapacity = 256;
// Bounds how long stop() waits on a silent device, since nothing but the flag ends the worker's
// loop while the stream is open.
constexpr std::chrono::milliseconds kReceiveTimeout{200};

// What open_input leaves to the worker. The queue's sending end sits in the data callback given to
// `stream`, so both have to be kept while recording.
struct OpenedInput {
  std::unique_ptr<platform::InputStream> stream;
  Receiver<Block> queue;
  InputConfig config;
};

// Without a name the default device is taken. A given name must match exactly, including case, and
// the first match wins if two devices share it. Devices without input configurations or with an
// unreadable name are passed over.
Result<std::shared_ptr<platform::InputDevice>> choose_device(platform::AudioPlatform* input,
                                                             const std::optional<std::string>& name) {
  if (!name) {
    constexpr const char* kNoDefault = "no default input device — check System Settings → Sound → Input";
    if (input == nullptr) return Error(kNoDefault);
    auto device = input->find_default_input_device();
    if (device) return device;
    // A platform that knows why there is no microphone says so.
    return input->errors_name_cause() ? std::move(device).error() : Error(kNoDefault);
  }
  if (input == nullptr) return Error("no audio input layer").context("enumerate input devices failed");
  auto devices = input->devices();
  if (!devices) return std::move(devices).error().context("enumerate input devices failed");
  for (auto& device : devices.value()) {
    if (!device->has_input_configs()) continue;
    auto device_name = device->name();
    if (device_name && device_name.value() == *name) return device;
  }
  return Error(fmt::format("input device not found: {}", *name));
}

// Wraps one format's converter in a callback that owns the sender. It does no mixing or
// resampling, which keeps the work on the calling thread short. The lambda is mutable because
// try_send is called on the captured queue; its result is ignored, so a block not taken is lost.
template <class Sample>
platform::InputDataCallback callback(Sender<Block> queue, float (*convert)(Sample)) {
  return std::function<void(std::span<const Sample>)>(
      [queue = std::move(queue), convert](std::span<const Sample> samples) mutable {
        Block block(samples.size());
        for (std::size_t i = 0; i < samples.size(); ++i) block[i] = convert(samples[i]);
        queue.try_send(std::move(block));
      });
}

// Lets float input use the same callback template as the integer formats.
float same(float s) { return s; }

void mic_stream_error_callback(const std::string& error) {
  log::get(kMicLogTarget)->warn("[audio.mic] stream error: {}", error);
}

// Device, configuration, stream; nothing is logged on failure.
Result<OpenedInput> open_input(platform::App& app, const std::optional<std::string>& name) {
  auto platform = app.state<platform::AudioPlatform>();
  auto device = choose_device(platform.get(), name);
  if (!device) return std::move(device).error();
  auto config = device.value()->default_input_config();
  if (!config) return std::move(config).error().context("default_input_config failed");
  const InputConfig cfg = config.value();
  auto device_name = device.value()->name();
  log::get(kMicLogTarget)
      ->info("[audio.mic] device={} rate={} channels={} fmt={}",
             device_name ? fmt::format("Some(\"{}\")", device_name.value()) : std::string("None"), cfg.sample_rate,
             cfg.channels, platform::format_name(cfg.format));

  auto [tx, rx] = make_channel<Block>(kQueueCapacity);
  platform::InputDataCallback data;
  // The sample type of the callback has to agree with `cfg.format`, as the same `cfg` is used to
  // build the stream. Just one case runs, so `tx` is moved once.
  switch (cfg.format) {
    case SampleFormat::I16: data = callback<std::int16_t>(std::move(tx), i16_to_f32); break;
    case SampleFormat::U16: data = callback<std::uint16_t>(std::move(tx), u16_to_f32); break;
    case SampleFormat::F32: data = callback<float>(std::move(tx), same); break;
    default: return Error(fmt::format("unsupported input sample format: {}", platform::format_name(cfg.format)));
  }
  auto stream = device.value()->build_input_stream(cfg, std::move(data), mic_stream_error_callback);
  if (!stream) return std::move(stream).error();
  if (auto played = stream.value()->play(); !played)
    return std::move(played).error().context("failed to start the input stream");
  return OpenedInput{std::move(stream).value(), std::move(rx), cfg};
}

// Returns success when the flag is set or the queue closes, and an error when the resampler cannot
// be made or fails. Blocks still queued when the flag is seen are dropped with the queue, as are
// samples short of a full chunk.
Result<void> convert_until_stopped(Receiver<Block> queue, const InputConfig& config, platform::App& app,
                                   AppState& state, const std::atomic<bool>& stop_flag) {
  auto conversion =
      BlockConversion::for_rate(config.sample_rate, [&](std::span<const float> b) { forward_samples(app, state, b); });
  if (!conversion) return std::move(conversion).error();
  while (!stop_flag.load()) {
    std::optional<Block> block;
    const auto status = queue.recv_for(block, kReceiveTimeout);
    if (status == RecvStatus::Timeout) continue;
    if (status == RecvStatus::Closed) break;
    // `append` expects mono, so the mixing has to come first; it uses the channel count the stream
    // was built with.
    if (auto r = conversion->append(mix_channels(*block, config.channels)); !r) return r;
  }
  return {};
}

}  // namespace

MicAudioStream::MicAudioStream(std::shared_ptr<std::atomic<bool>> stop_flag, std::thread worker)
    : stop_flag_(std::move(stop_flag)), worker_(std::move(worker)) {}

MicAudioStream::~MicAudioStream() { (void)stop(); }

// The flag must be set before the join, or the worker would go on recording and the join would not
// return. A second call, such as the destructor's, finds `worker_` empty and joins nothing.
Result<void> MicAudioStream::stop() {
  log::get(kMicLogTarget)->info("[audio.mic] stopping");
  stop_flag_->store(true);
  if (worker_) {
    if (worker_->joinable()) worker_->join();
    worker_.reset();
  }
  return {};
}

// Holds its own references to app, state and flag, because it may outlive the call that started
// it: after a timeout the thread is detached. The stream is created, played and destroyed on this
// one thread.
void run_mic_worker(std::shared_ptr<platform::App> app, std::shared_ptr<AppState> state,
                    std::optional<std::string> device_name, Sender<MicReport> ready,
                    std::shared_ptr<std::atomic<bool>> stop_flag) {
  auto opened = open_input(*app, device_name);
  if (!opened) {
    ready.try_send(std::move(opened).error());
    return;
  }
  // Sent only after play() succeeded, so the starter does not report a device that never began.
  ready.try_send(MicReady{opened->config.sample_rate, opened->config.channels});
  ready.release();

  auto stream = std::move(opened->stream);
  auto outcome = convert_until_stopped(std::move(opened->queue), opened->config, *app, *state, *stop_flag);
  // The conversion and its sink, which refer to these objects, ended with the call above, so the
  // references can go before the stream is closed.
  stop_flag.reset();
  app.reset();
  state.reset();
  auto log = log::get(kMicLogTarget);
  if (!outcome) log->error("[audio.mic] worker error: {}", outcome.error().message());
  stream.reset();
  log->info("[audio.mic] worker exited");
}

Result<std::unique_ptr<AudioStream>> start_mic_stream(const std::shared_ptr<platform::App>& app,
                                                      const std::shared_ptr<AppState>& state,
                                                      std::optional<std::string> device_name,
                                                      std::chrono::milliseconds timeout) {
  auto log = log::get(kMicLogTarget);
  log->info("[audio.mic] starting input stream device={}", device_name ? *device_name : "<default>");
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  // One slot is enough, as the worker sends a single report, either MicReady or the error.
  auto [ready_tx, ready_rx] = make_channel<MicReport>(1);
  std::thread worker;
  try {
    worker = std::thread(run_mic_worker, app, state, std::move(device_name), std::move(ready_tx), stop_flag);
  } catch (const std::system_error& e) {
    return Error(e.what()).context("spawn audio worker failed");
  }

  std::optional<MicReport> report;
  if (ready_rx.recv_until(report, std::chrono::steady_clock::now() + timeout) == RecvStatus::Item) {
    if (!report->ok()) {
      // The worker returns right after reporting a failure, so there is nothing left to stop or
      // wait for.
      worker.detach();
      return std::move(*report).error();
    }
    log->info("[audio.mic] started ok rate={} channels={}", report->value().sample_rate, report->value().channels);
    return std::unique_ptr<AudioStream>(std::make_unique<MicAudioStream>(stop_flag, std::move(worker)));
  }
  // Joining could block for as long as the device takes to open. The flag is set instead, so a
  // worker that gets through late finds it in its first loop check, closes the stream and exits. A
  // channel closed without a report ends here too.
  stop_flag->store(true);
  worker.detach();
  return Error("mic init timed out — check microphone permission");
}

}  // namespace qv::audio
