/*
 * Covers audio capture from the command down to the emitted sample blocks, using fake devices and
 * a fake system version. A start parses the source, then opens either the microphone or the system
 * sound; on macOS 12 the latter needs a virtual loopback device instead of screen capture.
 * Delivered sound is mixed to one channel, resampled to 16 kHz and emitted as "audio-pcm" events.
 * One slot holds the running capture, so a second start changes nothing and a failed start must
 * leave the slot empty.
 */
#include <gtest/gtest.h>

#include "audio/macos.hpp"
#include "audio/mod.hpp"
#include "support/audio_fixture.hpp"

namespace qv::audio {
namespace {

using platform::SampleFormat;
using platform::testing::FakeInputDevice;

// Gives the shared fixture this suite's name; the application, fake devices, log capture and the
// start, stop and running helpers come from it.
class Capture : public testing::AudioFixture {};

TEST(ParseSource, Table) {
  struct Case {
    std::optional<std::string> text;
    std::optional<AudioSource> source;
    std::string error;
  };
  // No text means system sound, but an empty text is an error. The input is lower-cased in ASCII
  // only, so "MÏC" is reported as "mÏc", and it is not trimmed, so " mic" fails and leaves two
  // spaces in the message.
  const std::vector<Case> cases = {
      {std::nullopt, AudioSource::System, ""},
      {"sys", AudioSource::System, ""},
      {"System", AudioSource::System, ""},
      {"SCREEN", AudioSource::System, ""},
      {"mic", AudioSource::Mic, ""},
      {"MicroPhone", AudioSource::Mic, ""},
      {"", std::nullopt, "unknown audio source: "},
      {"Speakers", std::nullopt, "unknown audio source: speakers"},
      {" mic", std::nullopt, "unknown audio source:  mic"},
      {"MÏC", std::nullopt, "unknown audio source: mÏc"},
  };
  for (const auto& c : cases) {
    auto r = parse_source(c.text);
    if (c.source) {
      ASSERT_TRUE(r.ok()) << c.text.value_or("<none>");
      EXPECT_EQ(r.value(), *c.source) << c.text.value_or("<none>");
    } else {
      ASSERT_FALSE(r.ok()) << *c.text;
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(Capture, SourceArgumentPicksThePath) {
  struct Case {
    Json args;
    bool system;
  };
  // An absent key, an empty object and an explicit null all choose system sound.
  const std::vector<Case> cases = {{Json::object(), true},
                                   {Json{{"source", nullptr}}, true},
                                   {Json{{"source", "SCREEN"}}, true},
                                   {Json{{"source", "Microphone"}}, false},
                                   {Json{{"source", "mic"}}, false}};
  for (const auto& c : cases) {
    ASSERT_EQ(start(c.args), "null") << c.args.dump();
    // Each check pairs with the next one: exactly one of the two paths may be active.
    EXPECT_EQ(audio->capturing(), c.system) << c.args.dump();
    EXPECT_EQ(mic->playing(), !c.system) << c.args.dump();
    EXPECT_EQ(logs.count(c.system ? "[audio] starting source=System" : "[audio] starting source=Mic"), 1u);
    ASSERT_EQ(stop(), "null");
    EXPECT_FALSE(audio->capturing());
    EXPECT_FALSE(mic->stream_open());
    // Cleared so that the count of one start line holds for each row and not for the sum of them.
    logs.clear();
  }
}

TEST_F(Capture, BadSourceLeavesTheSlotAlone) {
  EXPECT_EQ(start(Json{{"source", ""}}), "unknown audio source: ");
  EXPECT_EQ(start(Json{{"source", "Speakers"}}), "unknown audio source: speakers");
  // A wrong type is refused while the arguments are decoded, before the source text is looked at.
  EXPECT_EQ(start(Json{{"source", 5}}),
            "invalid args `source` for command `start_audio_capture`: invalid type: integer `5`, expected a string");
  EXPECT_FALSE(running());
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(Capture, SecondStartIsIgnoredWhileRunning) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  // Answers success without switching: the microphone goes on and no system stream is created.
  EXPECT_EQ(start(Json{{"source", "system"}}), "null");
  EXPECT_EQ(logs.count("INFO quorvenith_desktop_lib::audio] [audio] start called but stream already running"), 1u);
  EXPECT_EQ(logs.count("[audio] starting source="), 1u);
  EXPECT_TRUE(mic->playing());
  EXPECT_EQ(audio->streams_created(), 0);
}

TEST_F(Capture, StopsAnswerNullAndStopTwiceLogs) {
  // Stopping with nothing running is a success and leaves no trace in the log.
  EXPECT_EQ(stop(), "null");
  EXPECT_EQ(stop(), "null");
  EXPECT_TRUE(logs.lines().empty());

  ASSERT_EQ(start(), "null");
  ASSERT_EQ(stop(), "null");
  EXPECT_FALSE(running());
  // Only the stop-related lines are kept, cut after the first "] " to drop level and module.
  std::vector<std::string> tail;
  for (const auto& l : logs.lines())
    if (l.find("[audio.mac] stopping") != std::string::npos || l.find("worker exited") != std::string::npos)
      tail.push_back(l.substr(l.find("] ") + 2));
  // One stop logs "stopping" on both sides of the worker's exit, so the order of all three lines
  // is fixed here.
  EXPECT_EQ(tail, (std::vector<std::string>{"[audio.mac] stopping", "[audio.mac] worker exited",
                                            "[audio.mac] stopping"}));
  EXPECT_EQ(stop(), "null");
}

TEST_F(Capture, SystemAudioStreamIsConfiguredAndDelivers) {
  ASSERT_EQ(start(), "null");
  EXPECT_EQ(logs.count("[audio.mac] starting ScreenCaptureKit stream"), 1u);
  ASSERT_TRUE(audio->captured_config());
  // The stream is asked for 48 kHz stereo sound, and the picture is only 2 by 2 pixels because
  // screen frames are not used.
  auto config = *audio->captured_config();
  EXPECT_EQ(config.width, 2u);
  EXPECT_EQ(config.height, 2u);
  EXPECT_TRUE(config.captures_audio);
  EXPECT_EQ(config.sample_rate, 48000u);
  EXPECT_EQ(config.channel_count, 2u);
  EXPECT_EQ(audio->captured_display()->id, 1u);

  // Not audio: ignored. One channel: each sample taken for both sides.
  ASSERT_TRUE(audio->deliver({{{nullptr, 0, 1}}}, platform::StreamOutputType::Screen));
  // Loud samples marked as screen output: if they were taken for sound, the levels checked below
  // would be off.
  std::vector<float> video(4800, 0.9f);
  platform::SampleBuffer screen{{{video.data(), video.size() * 4, 1}}};
  ASSERT_TRUE(audio->deliver(screen, platform::StreamOutputType::Screen));
  // 4800 frames at 48 kHz become 1600 at 16 kHz, exactly one block with a level of 0.25.
  ASSERT_TRUE(audio->deliver_channels({std::vector<float>(4800, 0.25f)}));
  // Two channels: averaged; a buffer without data adds nothing.
  ASSERT_TRUE(audio->deliver({{{nullptr, 16, 1}}}));
  // Each pair averages to (0.5 - 0.25) / 2 = 0.125. This delivery and the next bring 2400 paired
  // frames each, which together fill the second block.
  ASSERT_TRUE(audio->deliver_channels({std::vector<float>(2400, 0.5f), std::vector<float>(2400, -0.25f)}));
  // The channels differ in length; the 100 samples without a partner must not disturb the averaged
  // level.
  ASSERT_TRUE(audio->deliver_channels({std::vector<float>(2400, 0.5f), std::vector<float>(2500, -0.25f)}));

  // Blocks are emitted by a worker, so the test has to wait for them before counting.
  ASSERT_TRUE(app->wait_for_events("audio-pcm", 2));
  auto events = app->emitted("audio-pcm");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.payload["sample_rate"], 16000);
    EXPECT_EQ(e.payload["samples"], 1600);
  }
  // The second block is made of the averaged frames only: steady 0.125 after the
  // first block's level of 0.25 has passed the filter.
  auto decode_last = [](const Json& p) { return testing::decode_block(p).back(); };
  EXPECT_NEAR(decode_last(events[0].payload), 0.25f, 1e-3);
  EXPECT_NEAR(decode_last(events[1].payload), 0.125f, 1e-3);
}

TEST_F(Capture, ScreenCaptureFailuresNeverFallBackToTheMicrophone) {
  struct Case {
    std::string what;
    std::function<void(platform::testing::FakeAudio&)> script;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"content", [](auto& a) { a.content_error = "declined"; },
       "SCShareableContent::get failed (Screen Recording permission?)"},
      {"displays", [](auto& a) { a.displays.clear(); }, "no displays available"},
      {"start", [](auto& a) { a.start_error = "refused"; }, "start_capture failed"},
      {"output", [](auto& a) { a.add_output_error = "bad output"; }, "add_stream_output failed"},
  };
  for (const auto& c : cases) {
    // Each row gets its own fake, so a scripted failure does not carry over to the next one. The
    // microphone stays available in it, which means a silent switch to it would be noticed.
    auto fresh = std::make_shared<platform::testing::FakeAudio>();
    fresh->input_devices = {mic};
    fresh->default_device = mic;
    c.script(*fresh);
    app->manage<platform::AudioPlatform>(fresh);
    EXPECT_EQ(start(), c.answer) << c.what;
    EXPECT_FALSE(running()) << c.what;
    EXPECT_FALSE(mic->stream_open()) << c.what;
    EXPECT_FALSE(fresh->capturing()) << c.what;
  }
  // These starts fail before a worker has anything to finish, so no exit is logged either.
  EXPECT_EQ(logs.count("worker exited"), 0u);
  EXPECT_TRUE(app->emitted("audio-pcm").empty());
}

TEST_F(Capture, PlatformThatNamesTheCauseIsAnsweredWithIt) {
  struct Case {
    std::string what;
    bool names_cause;
    std::function<void(platform::testing::FakeAudio&)> script;
    Json args;
    std::string answer;
  };
  // The same failure is scripted with and without names_cause. Without it the answer is a fixed
  // text that may carry a macOS hint; with it the platform's own error text is passed on, or the
  // hint is left out.
  const std::vector<Case> cases = {
      {"content", false, [](auto& a) { a.content_error = "Connection refused"; }, Json::object(),
       "SCShareableContent::get failed (Screen Recording permission?)"},
      {"content", true, [](auto& a) { a.content_error = "PulseAudio: connection refused"; }, Json::object(),
       "PulseAudio: connection refused"},
      {"start", false, [](auto& a) { a.start_error = "no answer"; }, Json::object(), "start_capture failed"},
      {"start", true, [](auto& a) { a.start_error = "PulseAudio: no answer"; }, Json::object(),
       "PulseAudio: no answer"},
      {"no microphone", false, [](auto& a) { a.default_device = nullptr; }, Json{{"source", "mic"}},
       "no default input device — check System Settings → Sound → Input"},
      {"no microphone", true, [](auto& a) { a.default_device = nullptr; }, Json{{"source", "mic"}},
       "no default input device"},
  };
  for (const auto& c : cases) {
    // Built anew for each row, so names_cause and the scripted failure apply to that row only.
    auto fresh = std::make_shared<platform::testing::FakeAudio>();
    fresh->input_devices = {mic};
    fresh->default_device = mic;
    fresh->names_cause = c.names_cause;
    c.script(*fresh);
    app->manage<platform::AudioPlatform>(fresh);
    EXPECT_EQ(start(c.args), c.answer) << c.what << (c.names_cause ? " (cause named)" : "");
    EXPECT_FALSE(running()) << c.what;
  }
}

TEST_F(Capture, WithoutSystemInformationTheScreenCapturePathIsTaken) {
  // An empty pointer removes the version information; an unknown version is treated like one that
  // supports screen capture.
  app->manage<platform::SystemInfo>(std::shared_ptr<platform::SystemInfo>());
  ASSERT_EQ(start(), "null");
  EXPECT_TRUE(audio->capturing());
}

TEST_F(Capture, OldSystemUsesTheLoopbackDevice) {
  system->version = {12, 6, 1};
  auto blackhole = std::make_shared<FakeInputDevice>("BlackHole 2ch");
  // The real microphone is listed first, so choosing BlackHole shows that the name decides and not
  // the position.
  audio->input_devices = {mic, blackhole};
  ASSERT_EQ(start(Json{{"source", "system"}}), "null");
  EXPECT_TRUE(blackhole->playing());
  EXPECT_FALSE(mic->stream_open());
  EXPECT_EQ(audio->streams_created(), 0);
  EXPECT_EQ(logs.count("[audio.mac] macOS 12.6.1 — SCK audio unavailable, looking for virtual loopback device in "
                       "[\"Built-in Microphone\", \"BlackHole 2ch\"]"),
            1u);
  EXPECT_EQ(logs.count("[audio.mac] using virtual loopback device: BlackHole 2ch"), 1u);
  // The loopback device is opened as an ordinary input, which is why the line carries the
  // microphone path's tag.
  EXPECT_EQ(logs.count("[audio.mic] starting input stream device=BlackHole 2ch"), 1u);
}

TEST_F(Capture, OldSystemWithoutLoopbackDeviceAnswersTheSetupText) {
  // The setup text names major and minor version only, so 12.7.0 appears as 12.7.
  system->version = {12, 7, 0};
  const std::string text =
      "SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE: macOS 12.7 cannot capture system audio natively. Install a virtual audio "
      "device (e.g. BlackHole 2ch), create a Multi-Output Device (built-in speakers + BlackHole) in Audio MIDI "
      "Setup, and select it as the system output.";
  EXPECT_EQ(start(), text);
  EXPECT_FALSE(running());
  EXPECT_FALSE(mic->stream_open());
  // Tried again from scratch.
  EXPECT_EQ(start(), text);
  // The failed start left the slot empty, so the second call runs the whole search again instead
  // of being ignored.
  EXPECT_EQ(logs.count("[audio] starting source=System"), 2u);
  EXPECT_EQ(logs.count("already running"), 0u);
}

TEST_F(Capture, LoopbackSearchByNameFragments) {
  struct Case {
    std::vector<std::optional<std::string>> names;
    std::string found;  // empty: none
  };
  // Names match by fragment in either case, and the first match in device order wins, so
  // Soundflower comes before BlackHole here. "VB Cable" with a space does not contain the
  // hyphenated fragment, and a device without a name is passed over.
  const std::vector<Case> cases = {
      {{"Built-in Microphone", "BlackHole 2ch"}, "BlackHole 2ch"},
      {{"Soundflower (2ch)", "BlackHole 16ch"}, "Soundflower (2ch)"},
      {{"VB-CABLE Output"}, "VB-CABLE Output"},
      {{"Rogue LOOPBACK Audio"}, "Rogue LOOPBACK Audio"},
      {{std::nullopt, "blackhole"}, "blackhole"},
      {{"Built-in Microphone", "VB Cable"}, ""},
      {{}, ""},
  };
  system->version = {12, 3, 0};
  for (const auto& c : cases) {
    audio->input_devices.clear();
    for (const auto& n : c.names) audio->input_devices.push_back(std::make_shared<FakeInputDevice>(n));
    auto r = find_virtual_loopback_device(*app);
    if (c.found.empty()) {
      ASSERT_FALSE(r.ok());
      // rfind with position 0 tests for a prefix; the rest of the setup text is checked in full
      // elsewhere.
      EXPECT_EQ(r.error().message().rfind("SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE: macOS 12.3 cannot", 0), 0u);
    } else {
      ASSERT_TRUE(r.ok()) << c.found;
      EXPECT_EQ(r.value(), c.found);
    }
  }

  // Devices without inputs are not candidates; an unreadable list counts as empty.
  auto output_only = std::make_shared<FakeInputDevice>("BlackHole 2ch");
  // The name matches, but a device that offers no input cannot be recorded from.
  output_only->has_inputs = false;
  audio->input_devices = {output_only};
  EXPECT_FALSE(find_virtual_loopback_device(*app).ok());
  audio->input_devices = {std::make_shared<FakeInputDevice>("BlackHole 2ch")};
  // A matching device is present, yet the failing list hides it and the search ends in the
  // ordinary setup error.
  audio->devices_error = "HAL error";
  EXPECT_FALSE(find_virtual_loopback_device(*app).ok());
  // Three searches saw an empty list: the last table row, the device without inputs and the
  // unreadable list.
  EXPECT_EQ(logs.count("looking for virtual loopback device in []"), 3u);
}

}  // namespace
}  // namespace qv::audio
