// Capture through the PulseAudio backend; run by with_pulse.sh, which provides
// the server, the ci_out sink and the ci_mic microphone.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop/pulse_audio.hpp"
#include "support/audio_fixture.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Root mean square as the level of a block: silence gives 0, samples that are all 0.5 or -0.5 give
// 0.5. An empty block counts as silent, which avoids a division by zero.
double rms(const std::vector<float>& block) {
  double sum = 0;
  for (float s : block) sum += static_cast<double>(s) * s;
  return block.empty() ? 0 : std::sqrt(sum / static_cast<double>(block.size()));
}

// Loads a module; its index, or empty on failure.
std::string load_module(const std::string& args) {
  // With pclose as the deleter, each return closes the pipe and waits for pactl to end; a null
  // pipe is not closed.
  std::unique_ptr<FILE, decltype(&pclose)> out(popen(("pactl load-module " + args).c_str(), "r"), pclose);
  if (!out) return "";
  char line[64] = {};
  if (std::fgets(line, sizeof line, out.get()) == nullptr) return "";
  // pactl prints the index with a newline, such as "23\n". The end is cut off because the index is
  // put into later unload commands.
  std::string index(line);
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  return index;
}

// Reads the output to its end, where load_module takes one line. Inner line breaks stay, and a
// command that prints nothing gives an empty text.
std::string pactl_output(const std::string& args) {
  std::unique_ptr<FILE, decltype(&pclose)> out(popen(("pactl " + args + " 2>/dev/null").c_str(), "r"), pclose);
  std::string text;
  char buf[256];
  while (out && std::fgets(buf, sizeof buf, out.get()) != nullptr) text += buf;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Drives real capture through the start and stop commands of a test app. Tests make sound by
// playing a speech file into a sink and judge the capture by the audio-pcm events that come back.
class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("QV_PULSE_DIR");
    // Without these variables there is no prepared server, so the tests are skipped instead of
    // failing.
    if (std::getenv("PULSE_SERVER") == nullptr || dir == nullptr) GTEST_SKIP() << "needs with_pulse.sh";
    speech_ = std::string(dir) + "/speech.wav";
    ASSERT_EQ(std::system(("espeak-ng -w " + speech_ +
                           " 'Tell me about a time you disagreed with a decision on your team, and what you did.'")
                              .c_str()),
              0);
    log::set_filter("info");
    app_->manage<platform::AudioPlatform>(std::make_shared<platform::desktop::PulseAudio>());
    platform::Builder builder;
    // The fixture keeps its own reference to the state, so a test can look at the audio stream
    // behind the commands.
    builder.register_state = [this](platform::App& a) { a.manage(state_); };
    builder.commands = dispatch_command;
    ASSERT_TRUE(app_->start(std::move(builder)).ok());
  }
  void TearDown() override {
    // Ends a capture that a failed assertion left running; the answer does not matter here.
    if (app_) (void)app_->invoke("stop_audio_capture", Json::object());
  }

  // Folds both results into one string: "null" for a started capture, or the bare error text, so a
  // test compares either with one expectation.
  std::string start(Json args) {
    auto a = app_->invoke("start_audio_capture", std::move(args));
    return a.ok ? a.json : a.error_value().get<std::string>();
  }
  std::string stop() {
    auto a = app_->invoke("stop_audio_capture", Json::object());
    return a.ok ? a.json : a.error_value().get<std::string>();
  }

  // Blocks of the capture from `first` on whose level is above `threshold`.
  std::size_t loud_blocks(std::size_t first, double threshold = 0.01) {
    // Works on the events present at the call, so the caller has to wait for the blocks it wants
    // counted.
    const auto events = app_->emitted("audio-pcm");
    std::size_t loud = 0;
    for (std::size_t i = first; i < events.size(); ++i)
      if (rms(testing::decode_block(events[i].payload)) > threshold) ++loud;
    return loud;
  }

  // Plays the speech into `sink` once capture delivers, and waits until what was
  // played has come back; the index of the first block after playback began.
  std::size_t play_and_capture(const std::string& sink) {
    // An idle null sink can hold a new stream's first data back for up to 2 s.
    EXPECT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
    // Taken after the first block and before paplay runs, so blocks below this index were
    // delivered before the speech.
    const std::size_t before = app_->emitted("audio-pcm").size();
    EXPECT_EQ(std::system(("paplay -d " + sink + " " + speech_).c_str()), 0);
    // The end of the speech may still be on its way when paplay returns. Five more blocks, about
    // half a second at 100 ms each, let it arrive before the stop.
    const std::size_t after = app_->emitted("audio-pcm").size();
    EXPECT_TRUE(app_->wait_for_events("audio-pcm", after + 5, 10s));
    EXPECT_EQ(app_->invoke("stop_audio_capture", Json::object()).json, "null");
    return before;
  }

  // Checks a finished capture in two parts: blocks before playback_start must be silent, and
  // enough of the others must carry speech. Format and size are checked on each block.
  void expect_speech_blocks(std::size_t playback_start) {
    const auto events = app_->emitted("audio-pcm");
    // Twenty blocks are two seconds. A failed ASSERT leaves this helper, not the test that called
    // it.
    ASSERT_GT(events.size(), playback_start + 20);
    std::size_t loud = 0;
    double loudest = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
      const auto& p = events[i].payload;
      EXPECT_EQ(p["sample_rate"], 16000);
      const auto block = testing::decode_block(p);
      ASSERT_EQ(block.size(), p["samples"].get<std::size_t>());
      // 100 ms at 16000 Hz are 1600 samples; a difference of one sample is accepted.
      EXPECT_NEAR(static_cast<double>(block.size()), 1600, 1) << i;
      const double level = rms(block);
      if (i < playback_start) {
        // Sound at this point would come from some other source than the sink under test.
        EXPECT_LT(level, 1e-3) << "block " << i << " before playback";
      }
      if (level > 0.01) ++loud;
      loudest = std::max(loudest, level);
    }
    // About four seconds of speech: most of its blocks carry sound.
    EXPECT_GE(loud, 20u);
    // Asks for one block well above the 0.01 that counts as loud, so a faint residue of the speech
    // does not pass.
    EXPECT_GT(loudest, 0.05);
  }

  // Declared before the app and so destroyed after it, which lets it still take lines logged while
  // the app goes down.
  testing::LogCapture logs_;
  std::shared_ptr<platform::testing::TestApp> app_ = std::make_shared<platform::testing::TestApp>();
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::string speech_;
};

TEST_F(PulseCapture, SystemAudioFromTheDefaultSinksMonitor) {
  // An empty argument object selects system audio.
  ASSERT_EQ(start(Json::object()), "null");
  expect_speech_blocks(play_and_capture("ci_out"));
  // play_and_capture has already stopped the capture, so the worker's last line must be there
  // without waiting.
  EXPECT_EQ(logs_.count("[audio.mac] worker exited"), 1u);
}

TEST_F(PulseCapture, MicrophoneFedFromAFile) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  EXPECT_EQ(logs_.count("rate=48000 channels=1 fmt=I16"), 1u);
  EXPECT_EQ(logs_.count("[audio.mic] started ok rate=48000 channels=1"), 1u);
  // The microphone is a remap of this sink's monitor, so speech played into the sink is heard from
  // ci_mic.
  expect_speech_blocks(play_and_capture("ci_mic_feed"));
  EXPECT_EQ(logs_.count("[audio.mic] worker exited"), 1u);
}

TEST_F(PulseCapture, OldSystemCapturesThroughALoopbackDevice) {
  auto system = std::make_shared<platform::testing::FakeSystem>();
  // A major version below 13 has no screen capture, which sends system audio through a loopback
  // device.
  system->version = {12, 6, 0};
  app_->manage<platform::SystemInfo>(system);
  // PulseAudio names a monitor after its sink's description, giving "Monitor of BlackHole", the
  // device name expected in the log.
  const auto sink = load_module("module-null-sink sink_name=ci_loop rate=44100 channels=2 "
                                "sink_properties=device.description=BlackHole");
  ASSERT_FALSE(sink.empty());
  ASSERT_EQ(start(Json{{"source", "system"}}), "null");
  EXPECT_EQ(logs_.count("[audio.mac] using virtual loopback device: Monitor of BlackHole"), 1u);
  // The loopback device is opened as a microphone, hence the [audio.mic] tag, and with the sink's
  // own rate and channels.
  EXPECT_EQ(logs_.count("[audio.mic] started ok rate=44100 channels=2"), 1u);
  expect_speech_blocks(play_and_capture("ci_loop"));
  EXPECT_EQ(std::system(("pactl unload-module " + sink).c_str()), 0);
}

TEST_F(PulseCapture, RemovedMicrophoneReachesTheErrorCallback) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  // with_pulse.sh loads the microphone as the only remap source.
  ASSERT_EQ(std::system("pactl unload-module module-remap-source"), 0);
  // The stream reports its error asynchronously, so the line is awaited, not counted at once.
  EXPECT_TRUE(logs_.wait_for("WARN quorvenith_desktop_lib::audio::mic] [audio.mic] stream error: ", 1, 10s));
  // A capture whose stream has failed can still be stopped like a running one.
  EXPECT_EQ(app_->invoke("stop_audio_capture", Json::object()).json, "null");
  // Without a microphone the default source is a monitor, which is no microphone.
  EXPECT_EQ(start(Json{{"source", "mic"}}), "no input device: the default source is a monitor");
  // The server outlives this test, so the microphone is put back and made the default again for
  // the tests that use it.
  ASSERT_EQ(std::system("pactl load-module module-remap-source source_name=ci_mic master=ci_mic_feed.monitor "
                        ">/dev/null && pactl set-default-source ci_mic"),
            0);
}

TEST_F(PulseCapture, NoServerIsAnsweredWithItsCause) {
  // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
  const std::string server = std::getenv("PULSE_SERVER");
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  EXPECT_EQ(start(Json::object()), "PulseAudio: connection refused");
  EXPECT_EQ(start(Json{{"source", "mic"}}), "PulseAudio: connection refused");
  setenv("PULSE_SERVER", server.c_str(), 1);
  {
    // Neither failed start may leave a stream in the shared state; the lock guards the field while
    // it is read.
    std::lock_guard lock(state_->audio->mutex);
    EXPECT_EQ(state_->audio->stream, nullptr);
  }
}

// System audio is what the current default output plays, wherever it goes.
class PulseFollow : public PulseCapture {
 protected:
  // The base class stops the capture first, so devices are taken away when nothing records from
  // them. Then the defaults return to ci_out and ci_mic.
  void TearDown() override {
    PulseCapture::TearDown();
    (void)std::system("pactl set-default-sink ci_out; pactl set-default-source ci_mic");
    // A test may have unloaded one of these modules itself, so a failing unload is ignored.
    for (const auto& m : modules_) (void)std::system(("pactl unload-module " + m + " 2>/dev/null").c_str());
  }
  // Remembers the index, so TearDown unloads the module even when an assertion ends the test
  // early.
  std::string load(const std::string& args) {
    auto index = load_module(args);
    if (!index.empty()) modules_.push_back(index);
    return index;
  }
  std::vector<std::string> modules_;
};

TEST_F(PulseFollow, DefaultOutputSwitchedMidSession) {
  ASSERT_EQ(start(Json::object()), "null");
  // Makes sure the capture runs on the old output before the default changes.
  ASSERT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
  ASSERT_FALSE(load("module-null-sink sink_name=ci_head rate=44100 channels=2").empty());
  ASSERT_EQ(std::system("pactl set-default-sink ci_head"), 0);
  // play_and_capture plays into the new sink alone, so loud blocks prove that the capture moved
  // there.
  expect_speech_blocks(play_and_capture("ci_head"));
}

TEST_F(PulseFollow, RemovedOutputNeverYieldsTheMicrophone) {
  // A microphone that is never silent, as the default source.
  ASSERT_FALSE(load("module-sine-source source_name=ci_tone rate=48000 frequency=440").empty());
  ASSERT_EQ(std::system("pactl set-default-source ci_tone"), 0);
  const auto head = load("module-null-sink sink_name=ci_head rate=48000 channels=2");
  ASSERT_FALSE(head.empty());
  ASSERT_EQ(std::system("pactl set-default-sink ci_head"), 0);
  ASSERT_EQ(start(Json::object()), "null");
  ASSERT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));

  // Blocks from this index on may come from after the removal.
  const std::size_t unplugged = app_->emitted("audio-pcm").size();
  ASSERT_EQ(std::system(("pactl unload-module " + head).c_str()), 0);
  // Three seconds of capture after the output went: nothing of the tone.
  EXPECT_TRUE(app_->wait_for_events("audio-pcm", unplugged + 30, 15s));
  // The threshold is ten times lower than the usual 0.01, so even a faint tone would count.
  EXPECT_EQ(loud_blocks(unplugged, 1e-3), 0u);

  // The capture went on with the output that took its place.
  const std::string next = pactl_output("get-default-sink");
  ASSERT_FALSE(next.empty());
  const std::size_t before = app_->emitted("audio-pcm").size();
  EXPECT_EQ(std::system(("paplay -d " + next + " " + speech_).c_str()), 0);
  // The event count is read again after playback, so this waits for five blocks beyond it.
  EXPECT_TRUE(app_->wait_for_events("audio-pcm", app_->emitted("audio-pcm").size() + 5, 10s));
  EXPECT_GE(loud_blocks(before), 20u);
}

// A microphone starts whatever sample format its source has.
class PulseMicFormats : public PulseFollow {};

TEST_F(PulseMicFormats, EverySourceFormatStarts) {
  struct Case {
    const char* format;
    std::uint32_t rate;
    // The sample format that the capture logs for this source.
    const char* layer_format;
  };
  // The 8-bit and 16-bit sources are taken as I16, the wider and floating-point ones as F32,
  // whatever their byte order.
  const Case cases[] = {
      {"s16le", 48000, "I16"},   {"u8", 48000, "I16"},        {"s24le", 44100, "F32"},
      {"s24-32le", 48000, "F32"}, {"s32le", 16000, "F32"},     {"float32le", 48000, "F32"},
      {"s16be", 22050, "I16"},   {"float32be", 48000, "F32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Uses load_module and not load(), since each pass unloads its own source before the name
    // ci_fmt is used again.
    const auto index = load_module(fmt::format("module-remap-source source_name=ci_fmt master=ci_mic_feed.monitor "
                                               "format={} rate={} channels=1",
                                               c.format, c.rate));
    ASSERT_FALSE(index.empty());
    ASSERT_EQ(std::system("pactl set-default-source ci_fmt"), 0);
    // Without this, blocks of the previous format would satisfy the wait below.
    app_->clear_emitted();
    EXPECT_EQ(start(Json{{"source", "mic"}}), "null");
    EXPECT_EQ(logs_.count(fmt::format("rate={} channels=1 fmt={}", c.rate, c.layer_format)), 1u);
    // A branch and not an ASSERT, so a silent format is reported while the stop and the unload
    // still run for the next one.
    if (app_->wait_for_events("audio-pcm", 1, 15s)) {
      const std::size_t before = app_->emitted("audio-pcm").size();
      EXPECT_EQ(std::system(("paplay -d ci_mic_feed " + speech_).c_str()), 0);
      EXPECT_TRUE(app_->wait_for_events("audio-pcm", app_->emitted("audio-pcm").size() + 5, 10s));
      EXPECT_GE(loud_blocks(before), 20u);
    } else {
      ADD_FAILURE() << "no audio from the microphone";
    }
    EXPECT_EQ(stop(), "null");
    ASSERT_EQ(std::system(("pactl set-default-source ci_mic && pactl unload-module " + index).c_str()), 0);
    // Several formats give the same line, for example 48000 with F32, so old lines would break the
    // count of one.
    logs_.clear();
  }
}

// A sound server that stops answering or goes away mid-capture: every command
// still answers.
class PulseServerLoss : public PulseCapture {
 protected:
  void SetUp() override {
    PulseCapture::SetUp();
    const char* pid = std::getenv("QV_PULSE_PID");
    if (pid == nullptr) GTEST_SKIP() << "needs with_pulse.sh";
    server_ = static_cast<pid_t>(std::atoi(pid));
  }
  // A test that ended between SIGSTOP and SIGCONT leaves the server frozen. It is continued before
  // the base class sends its stop command.
  void TearDown() override {
    ::kill(server_, SIGCONT);
    PulseCapture::TearDown();
  }

  // The command's answer, or empty when it has not answered within the deadline.
  std::optional<std::string> answer_of(std::function<std::string()> command) {
    // The future of std::async waits for its task when destroyed, so a time-out alone could not
    // leave this function. After 30 s the server is therefore continued and the task awaited
    // before the empty answer.
    auto pending = std::async(std::launch::async, std::move(command));
    if (pending.wait_for(30s) == std::future_status::ready) return pending.get();
    // Let a hung call end so the test can finish.
    ::kill(server_, SIGCONT);
    pending.wait();
    return std::nullopt;
  }

  // Waits until the server no longer answers.
  bool server_gone() {
    // Makes 300 attempts with 100 ms between them, so it gives up after 30 s or somewhat more.
    for (int i = 0; i < 300; ++i) {
      if (std::system("pactl info >/dev/null 2>&1") != 0) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  pid_t server_ = 0;
};

TEST_F(PulseServerLoss, HungServerNeverHoldsACommand) {
  struct Case {
    const char* name;
    bool running_before;  // a capture runs when the server stops answering
    Json args;
    // 12 leads to the search for a loopback device, 15 to direct capture.
    int os_major;
    std::string command;  // "start" or "stop"
    // Only the beginning is compared, so the cause after "PulseAudio: " may vary.
    std::string answer_prefix;
  };
  const Case cases[] = {
      {"system start", false, Json::object(), 15, "start", "PulseAudio: "},
      {"microphone start", false, Json{{"source", "mic"}}, 15, "start", "PulseAudio: "},
      {"loopback device search", false, Json::object(), 12, "start", "SYSTEM_AUDIO_NEEDS_VIRTUAL_DEVICE"},
      {"system stop", true, Json::object(), 15, "stop", "null"},
      {"microphone stop", true, Json{{"source", "mic"}}, 15, "stop", "null"},
  };
  auto system = std::make_shared<platform::testing::FakeSystem>();
  app_->manage<platform::SystemInfo>(system);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system->version = {c.os_major, 0, 0};
    if (c.running_before) {
      ASSERT_EQ(start(c.args), "null");
    }
    // SIGSTOP freezes the server with its connections open, so calls get no reply where a dead
    // server would refuse them.
    ASSERT_EQ(::kill(server_, SIGSTOP), 0);
    const auto answer = answer_of([&] { return c.command == "start" ? start(c.args) : stop(); });
    ASSERT_EQ(::kill(server_, SIGCONT), 0);
    ASSERT_TRUE(answer.has_value()) << "no answer while the server was stopped";
    // rfind with position 0 finds the prefix at the start or not at all.
    EXPECT_EQ(answer->rfind(c.answer_prefix, 0), 0u) << *answer;
    // Follows failed starts and completed stops alike, so a stop with nothing running must answer
    // "null" too.
    EXPECT_EQ(stop(), "null");
  }
  // The server answers again: so does the capture.
  system->version = {15, 0, 0};
  EXPECT_EQ(start(Json::object()), "null");
  EXPECT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
}

TEST_F(PulseServerLoss, ServerKilledDuringSystemCapture) {
  ASSERT_EQ(start(Json::object()), "null");
  ASSERT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  // Later answers depend on a refused connection, so the test first waits until the server is
  // really gone.
  ASSERT_TRUE(server_gone());
  // An empty optional equals no string, so a command that hangs fails this comparison as well.
  EXPECT_EQ(answer_of([&] { return stop(); }), "null");
  EXPECT_EQ(answer_of([&] { return start(Json::object()); }), "PulseAudio: connection refused");
  EXPECT_EQ(answer_of([&] { return start(Json{{"source", "mic"}}); }), "PulseAudio: connection refused");
}

TEST_F(PulseServerLoss, ServerKilledDuringMicrophoneCapture) {
  ASSERT_EQ(start(Json{{"source", "mic"}}), "null");
  ASSERT_TRUE(app_->wait_for_events("audio-pcm", 1, 15s));
  ASSERT_EQ(::kill(server_, SIGKILL), 0);
  ASSERT_TRUE(server_gone());
  // The loss has to reach the error callback before the stop, which would end the stream anyway.
  EXPECT_TRUE(logs_.wait_for("[audio.mic] stream error: ", 1, 10s));
  EXPECT_EQ(answer_of([&] { return stop(); }), "null");
  EXPECT_EQ(answer_of([&] { return start(Json{{"source", "mic"}}); }), "PulseAudio: connection refused");
}

}  // namespace
}  // namespace qv
