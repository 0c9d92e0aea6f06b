// Capture through the PulseAudio backend; run by with_pulse.sh, which provides
// the server, the ci_out sink and the ci_mic microphone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <cstdlib>
#include <string>

#include "platform/desktop/pulse_audio.hpp"
#include "support/audio_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

double rms(const std::vector<float>& block) {
  double sum = 0;
  for (float s : block) sum += static_cast<double>(s) * s;
  return block.empty() ? 0 : std::sqrt(sum / static_cast<double>(block.size()));
}

// Loads a module; its index, or empty on failure.
std::string load_module(const std::string& args) {
  std::unique_ptr<FILE, decltype(&pclose)> out(popen(("pactl load-module " + args).c_str(), "r"), pclose);
  if (!out) return "";
  char line[64] = {};
  if (std::fgets(line, sizeof line, out.get()) == nullptr) return "";
  std::string index(line);
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  return index;
}

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QV_PULSE_DIR");
    if (std::getenv("PULSE_SERVER") == nullptr || dir == nullptr) GTEST_SKIP() << "needs with_pulse.sh";
    speech_ = std::string(dir) + "/speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w " + speech_ +
                           " 'Tell me about a time you disagreed with a decision on your team, and what you did.'")
                              .c_str()),
              0);
    log::set_filter("info");
    app_->manage<platform::AudioPlatform>(std::make_shared<platform::desktop::PulseAudio>());
    platform::Builder builder;
    builder.register_state = [this](platform::App& a) { a.manage(state_); };
    builder.commands = dispatch_command;
    ASSERT_TRUE(app_->start(std::move(builder)).ok());
  }
  void TearDown() override {
    if (app_) (void)app_->invoke("stop_audio_capture", Json::object());
  }

  std::string start(Json args) {
    auto a = app_->invoke("start_audio_capture", std::move(args));
    return a.ok ? a.json : a.error_value().get<std::string>();
  }

  // Plays the speech into `sink` once capture delivers, and waits until what was
  // played has come back; the index of the first block after playback began.
  std::size_t play_and_capture(const std::string& sink) {
    // An idle null sink can hold a new stream's first data back for up to 2 s.
    EXPECT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
    const std::size_t before = app_->emitted("audio-pcm").size();
    EXPECT_EQ(std::system(("paplay -d " + sink + " " + speech_).c_str()), 0);
    const std::size_t after = app_->emitted("audio-pcm").size();
    EXPECT_TRUE(app_->wait_for_events("audio-pcm", after + 5, 10s));
    EXPECT_EQ(app_->invoke("stop_audio_capture", Json::object()).json, "null");
    return before;
  }

  void expect_speech_blocks(std::size_t playback_start) {
    const auto events = app_->emitted("audio-pcm");
    ASSERT_GT(events.size(), playback_start + 20);
    std::size_t loud = 0;
    double loudest = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& p = events[i].payload;
      EXPECT_EQ(p["sample_rate"], 16000);
      const auto block = testing::decode_block(p);
      ASSERT_EQ(block.size(), p["samples"].get<std::size_t>());
      EXPECT_NEAR(static_cast<double>(block.size()), 1600, 1) << i;
      const double level = rms(block);
      if (i < playback_start) {
        EXPECT_LT(level, 1e-3) << "block " << i << " before playback";
      }
      if (level > 0.01) ++loud;
      loudest = std::max(loudest, level);
    }
    // About four seconds of speech: most of its blocks carry sound.
    EXPECT_GE(loud, 20u);
    EXPECT_GT(loudest, 0.05);
  }

  testing::LogCapture logs_;
  std::shared_ptr<platform::testing::TestApp> app_ = std::make_shared<platform::testing::TestApp>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::string speech_;
};

TEST_F(PulseCapture, SystemAudioFromTheDefaultSinksMonitor) {
  ASSERT_EQ(start(Json::object()), "null");
  expect_speech_blocks(play_and_capture("ci_out"));
  EXPECT_EQ(logs_.count("[audio.mac] worker exited"), 1u);
}

TEST_F(PulseCapture, MicrophoneFedFromAFile) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  EXPECT_EQ(logs_.count("rate=48000 channels=1 fmt=I16"), 1u);
  EXPECT_EQ(logs_.count("[audio.mic] started ok rate=48000 channels=1"), 1u);
  expect_speech_blocks(play_and_capture("ci_mic_feed"));
  EXPECT_EQ(logs_.count("[audio.mic] worker exited"), 1u);
}

TEST_F(PulseCapture, OldSystemCapturesThroughALoopbackDevice) {
  auto system = std::make_shared<platform::testing::FakeSystem>();
  system->version = {12, 6, 0};
  app_->manage<platform::SystemInfo>(system);
  const auto sink = load_module("module-null-sink sink_name=ci_loop rate=44100 channels=2 "
                                "sink_properties=device.description=BlackHole");
  ASSERT_FALSE(sink.empty());
  ASSERT_EQ(start(Json{{"source", "system"}}), "null");
  EXPECT_EQ(logs_.count("[audio.mac] using virtual loopback device: Monitor of BlackHole"), 1u);
  EXPECT_EQ(logs_.count("[audio.mic] started ok rate=44100 channels=2"), 1u);
  expect_speech_blocks(play_and_capture("ci_loop"));
  EXPECT_EQ(std::system(("pactl unload-module " + sink).c_str()), 0);
}

TEST_F(PulseCapture, RemovedMicrophoneReachesTheErrorCallback) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  // with_pulse.sh loads the microphone as the only remap source.
  ASSERT_EQ(std::system("pactl unload-module module-remap-source"), 0);
  EXPECT_TRUE(logs_.wait_for("WARN quorvenith_desktop_lib::audio::mic] [audio.mic] stream error: ", 1, 10s));
  EXPECT_EQ(app_->invoke("stop_audio_capture", Json::object()).json, "null");
  // Without a microphone the default source is a monitor, which is no microphone.
  EXPECT_EQ(start(Json{{"source", "mic"}}), "no default input device — check System Settings → Sound → Input");
  ASSERT_EQ(std::system("pactl load-module module-remap-source source_name=ci_mic master=ci_mic_feed.monitor "
                        ">/dev/null && pactl set-default-source ci_mic"),
            0);
}

TEST_F(PulseCapture, NoServerIsAnsweredWithThePermissionText) {
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  EXPECT_EQ(start(Json::object()), "SCShareableContent::get failed (Screen Recording permission?)");
  EXPECT_EQ(start(Json{{"source", "mic"}}), "no default input device — check System Settings → Sound → Input");
  setenv("PULSE_SERVER", server.c_str(), 1);
  {
    std::lock_guard lock(state_->audio->mutex);
    EXPECT_EQ(state_->audio->stream, nullptr);
  }
}

}  // namespace
}  // namespace qv
