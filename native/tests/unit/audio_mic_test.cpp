/*
 * Drives the microphone stream against a fake input device, from failed starts through format
 * conversion to stopping and worker errors. Tests either call start_mic_stream directly and read
 * its error, or use the start and stop commands, which answer "null" on success. Delivered samples
 * come back as audio-pcm events, and log lines show how far the worker got. Since the worker runs
 * beside the test, a test waits for an event or a log line before it reads what the worker
 * produced.
 */
#include <gtest/gtest.h>

#include "audio/mic.hpp"
#include "support/audio_fixture.hpp"

namespace qv::audio {
namespace {

using platform::InputConfig;
using platform::SampleFormat;
using platform::testing::FakeInputDevice;

class Mic : public testing::AudioFixture {
 protected:
  // Bypasses the start command so that a test can choose the device name and a short timeout, and
  // can inspect the Result itself. An absent name selects the default device.
  Result<std::unique_ptr<AudioStream>> start_named(std::optional<std::string> name,
                                                   std::chrono::milliseconds timeout = kMicInitTimeout) {
    return start_mic_stream(app, state, std::move(name), timeout);
  }
};

TEST_F(Mic, StartFailuresAreAnsweredWithoutAWorkerLine) {
  struct Case {
    std::string what;
    // Changes the fake platform or its device before the start, so that exactly one step of
    // opening the microphone fails.
    std::function<void(platform::testing::FakeAudio&, FakeInputDevice&)> script;
    std::optional<std::string> name;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"no default", [](auto& a, auto&) { a.default_device = nullptr; }, std::nullopt,
       "no default input device — check System Settings → Sound → Input"},
      {"list unreadable", [](auto& a, auto&) { a.devices_error = "HAL"; }, "Built-in Microphone",
       "enumerate input devices failed"},
      {"name differs in case", [](auto&, auto&) {}, "built-in microphone",
       "input device not found: built-in microphone"},
      {"no inputs", [](auto&, auto& d) { d.has_inputs = false; }, "Built-in Microphone",
       "input device not found: Built-in Microphone"},
      {"config", [](auto&, auto& d) { d.config_error = "no format"; }, std::nullopt, "default_input_config failed"},
      {"I32", [](auto& a, auto&) { a.default_device = std::make_shared<FakeInputDevice>("X", InputConfig{48000, 1, SampleFormat::I32}); },
       std::nullopt, "unsupported input sample format: I32"},
      {"U8", [](auto& a, auto&) { a.default_device = std::make_shared<FakeInputDevice>("X", InputConfig{48000, 1, SampleFormat::U8}); },
       std::nullopt, "unsupported input sample format: U8"},
      {"build", [](auto&, auto& d) { d.build_error = "The requested stream configuration is not supported"; },
       std::nullopt, "The requested stream configuration is not supported"},
      {"play", [](auto&, auto& d) { d.play_error = "device busy"; }, std::nullopt,
       "failed to start the input stream"},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<FakeInputDevice>("Built-in Microphone");
    // Each case gets its own platform and device, because a scripted error stays set and would
    // otherwise spoil the cases after it.
    auto fresh = std::make_shared<platform::testing::FakeAudio>();
    fresh->input_devices = {device};
    fresh->default_device = device;
    c.script(*fresh, *device);
    app->manage<platform::AudioPlatform>(fresh);
    auto r = start_named(c.name);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().message(), c.answer) << c.what;
    // This matters most for the "play" case: the stream was built before starting it failed, so it
    // has to be closed again on the way out.
    EXPECT_FALSE(device->stream_open()) << c.what;
  }
  // Through the command: the outermost text, an empty slot.
  audio->default_device = nullptr;
  // Puts the fixture's own platform back, since the loop left the last case's platform registered.
  app->manage<platform::AudioPlatform>(audio);
  EXPECT_EQ(start(Json{{"source", "mic"}}), "no default input device — check System Settings → Sound → Input");
  EXPECT_FALSE(running());
  // The log was not cleared in between, so these zero counts cover the direct starts above as well
  // as the command.
  EXPECT_EQ(logs.count("worker exited"), 0u);
  EXPECT_EQ(logs.count("started ok"), 0u);
}

TEST_F(Mic, FormatsRatesAndChannels) {
  struct Case {
    InputConfig config;
    // Takes a count of frames, not samples, so the stereo cases build 2 * n interleaved values.
    std::function<bool(FakeInputDevice&, std::size_t frames)> deliver;
    float expected;  // the steady level of the block's end
  };
  const std::vector<Case> cases = {
      {{16000, 1, SampleFormat::I16},
       [](FakeInputDevice& d, std::size_t n) { return d.deliver(std::span<const std::int16_t>(std::vector<std::int16_t>(n, 16384))); },
       16384.0f / 32767.0f},
      {{48000, 2, SampleFormat::U16},
       [](FakeInputDevice& d, std::size_t n) {
         std::vector<std::uint16_t> v(2 * n);
         // The U16 centre is 32768, so 49152 gives (49152 - 32768) / 32768 = 0.5, and the mean
         // with a silent right channel is 0.25.
         for (std::size_t i = 0; i < n; ++i) v[2 * i] = 49152, v[2 * i + 1] = 32768;  // 0.5 and 0
         return d.deliver(std::span<const std::uint16_t>(v));
       },
       0.25f},
      {{44100, 2, SampleFormat::F32},
       [](FakeInputDevice& d, std::size_t n) {
         std::vector<float> v(2 * n, 0.5f);
         // Left stays at 0.5 and right becomes -0.25, so the mono level is (0.5 - 0.25) / 2 =
         // 0.125.
         for (std::size_t i = 0; i < n; ++i) v[2 * i + 1] = -0.25f;
         return d.deliver(std::span<const float>(v));
       },
       0.125f},
  };
  for (const auto& c : cases) {
    auto device = std::make_shared<FakeInputDevice>("USB Mic", c.config);
    audio->default_device = device;
    // App and log are shared by all cases; without clearing, the wait for two events and the exact
    // line counts would include earlier cases.
    app->clear_emitted();
    logs.clear();
    ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
    // Opened with the device's own default configuration.
    ASSERT_TRUE(device->built_config());
    EXPECT_EQ(device->built_config()->sample_rate, c.config.sample_rate);
    EXPECT_EQ(device->built_config()->channels, c.config.channels);
    EXPECT_EQ(device->built_config()->format, c.config.format);
    // A chunk is a tenth of a second, such as 4410 frames at 44100 Hz, and resamples to about 1600
    // samples at 16 kHz.
    const auto chunk = c.config.sample_rate / 10;
    EXPECT_EQ(logs.count(fmt::format("[audio.mic] device=Some(\"USB Mic\") rate={} channels={} fmt={}",
                                     c.config.sample_rate, c.config.channels, platform::format_name(c.config.format))),
              1u);
    EXPECT_EQ(logs.count(fmt::format("[audio.mic] started ok rate={} channels={}", c.config.sample_rate,
                                     c.config.channels)),
              1u);
    EXPECT_EQ(logs.count("[audio.mic] starting input stream device=<default>"), 1u);
    // Two chunks, the second in two deliveries; the second block is steady.
    ASSERT_TRUE(c.deliver(*device, chunk));
    // Half a chunk must be held until the rest arrives. Subtracting in the next delivery keeps the
    // total at one chunk even if the division rounds down.
    ASSERT_TRUE(c.deliver(*device, chunk / 2));
    ASSERT_TRUE(c.deliver(*device, chunk - chunk / 2));
    ASSERT_TRUE(app->wait_for_events("audio-pcm", 2));
    auto events = app->emitted("audio-pcm");
    EXPECT_NEAR(events[1].payload["samples"].get<double>(), 1600, 1);
    ASSERT_EQ(stop(), "null");
    EXPECT_FALSE(device->stream_open());
    auto block = testing::decode_block(events[1].payload);
    ASSERT_EQ(block.size(), events[1].payload["samples"].get<std::size_t>());
    // The last sample is far past the resampler's run-in from silence, so a constant input comes
    // out at its own level.
    EXPECT_NEAR(block.back(), c.expected, 1e-3) << c.config.sample_rate;
  }
}

TEST_F(Mic, TimeOutAndALateReportStartsNothing) {
  // Keeps the device from finishing its start, so the 50 ms limit below is certain to run out
  // first.
  mic->hold_play();
  auto r = start_named(std::nullopt, std::chrono::milliseconds(50));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "mic init timed out — check microphone permission");
  // Audio is waiting when the device finally starts; the worker must not forward it.
  ASSERT_TRUE(mic->deliver(std::span<const float>(std::vector<float>(9600, 0.5f))));
  mic->release_play();
  // The worker's end has to be awaited before checking that nothing was emitted; an earlier check
  // could pass merely because the worker had not got that far.
  ASSERT_TRUE(logs.wait_for("[audio.mic] worker exited"));
  EXPECT_TRUE(app->emitted("audio-pcm").empty());
  EXPECT_FALSE(mic->stream_open());
  EXPECT_EQ(logs.count("started ok"), 0u);
}

TEST_F(Mic, StreamErrorsAreLoggedAndCaptureGoesOn) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  ASSERT_TRUE(mic->fail_stream("The requested device is no longer available"));
  // The count is taken without waiting, so the line must be written before fail_stream returns.
  EXPECT_EQ(logs.count("WARN quorvenith_desktop_lib::audio::mic] [audio.mic] stream error: The requested device is "
                       "no longer available"),
            1u);
  ASSERT_TRUE(mic->deliver(std::span<const float>(std::vector<float>(4800, 0.1f))));
  EXPECT_TRUE(app->wait_for_events("audio-pcm", 1));
  EXPECT_TRUE(running());
}

TEST_F(Mic, StopJoinsTheWorkerAndDestructionStopsAgain) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  logs.clear();
  ASSERT_EQ(stop(), "null");
  std::vector<std::string> lines;
  // Cuts everything up to the first "] ", which removes the level and module prefix and leaves the
  // message with its own tag.
  for (const auto& l : logs.lines()) lines.push_back(l.substr(l.find("] ") + 2));
  // The exit line sits between the two stops, which shows that the worker ended during the first
  // one. The second "stopping" comes from the stream's destruction, and no second exit follows
  // because the worker is already joined.
  EXPECT_EQ(lines, (std::vector<std::string>{"[audio.mic] stopping", "[audio.mic] worker exited",
                                             "[audio.mic] stopping"}));
  EXPECT_FALSE(mic->stream_open());
}

TEST_F(Mic, ResamplerFailureEndsTheWorkerButKeepsTheSlot) {
  // A rate below ten frames per second makes an empty chunk: no resampler.
  audio->default_device = std::make_shared<FakeInputDevice>("Odd", InputConfig{5, 1, SampleFormat::F32});
  // The start still succeeds: the resampler's failure shows up in the worker's log, not in the
  // answer.
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  ASSERT_TRUE(logs.wait_for("[audio.mic] worker exited"));
  EXPECT_EQ(logs.count("ERROR quorvenith_desktop_lib::audio::mic] [audio.mic] worker error: create resampler"), 1u);
  // A dead worker does not free the slot. The next start therefore finds it taken, logs "already
  // running" and still answers "null".
  EXPECT_TRUE(running());
  EXPECT_EQ(start(Json{{"source", "mic"}}), "null");
  EXPECT_EQ(logs.count("already running"), 1u);
}

}  // namespace
}  // namespace qv::audio
