// An application with the state, the commands, a scripted audio platform and a
// settable system version, for the audio capture tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "platform/test/fake_audio.hpp"
#include "platform/test/fake_system.hpp"
#include "platform/test/test_app.hpp"
#include "support/log_capture.hpp"

namespace qv::testing {

// The samples of an "audio-pcm" payload.
inline std::vector<float> decode_block(const Json& payload) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Each character adds six bits and each full eight leave as a byte. "AACAPw==" gives 00 00 80
  // 3F, which is 1.0f on a little-endian machine: "AA" holds 12 bits, so one byte leaves and four
  // bits wait for "C". The four bits left after "w" are padding and are dropped.
  std::vector<std::uint8_t> raw;
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : payload["data_b64"].get<std::string>()) {
    if (c == '=') break;
    acc = acc << 6 | static_cast<std::uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      raw.push_back(static_cast<std::uint8_t>(acc >> bits & 0xFF));
    }
  }
  // The division drops a trailing part of a sample: 10 bytes give 2 floats.
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

// SetUp hands the fakes and the state to the application before it starts, and the test keeps
// pointers to them, so it can script the devices and look at the state while commands go through
// app->invoke.
class AudioFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    log::set_filter("info");
    mic = std::make_shared<platform::testing::FakeInputDevice>("Built-in Microphone");
    audio->input_devices = {mic};
    audio->default_device = mic;
    app->manage<platform::AudioPlatform>(audio);
    app->manage<platform::SystemInfo>(system);
    platform::Builder builder;
    builder.register_state = [this](platform::App& a) { a.manage(state); };
    builder.commands = dispatch_command;
    ASSERT_TRUE(app->start(std::move(builder)).ok());
  }
  // Runs whether or not the test left a capture going, so the answer is ignored.
  void TearDown() override { (void)app->invoke("stop_audio_capture", Json::object()); }

  // The answer: "null" on success, otherwise the error text.
  std::string start(Json args = Json::object()) {
    auto a = app->invoke("start_audio_capture", std::move(args));
    return a.ok ? a.json : a.error_value().get<std::string>();
  }
  std::string stop() {
    auto a = app->invoke("stop_audio_capture", Json::object());
    return a.ok ? a.json : a.error_value().get<std::string>();
  }
  // Looks at the state directly instead of asking a command, and takes the audio mutex because the
  // stream pointer is guarded by it.
  bool running() {
    std::lock_guard lock(state->audio->mutex);
    return state->audio->stream != nullptr;
  }

  // Declared first, so it is built before the other members and destroyed after them, and can
  // collect what they log in between.
  LogCapture logs;
  std::shared_ptr<platform::testing::TestApp> app = std::make_shared<platform::testing::TestApp>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<platform::testing::FakeAudio> audio = std::make_shared<platform::testing::FakeAudio>();
  std::shared_ptr<platform::testing::FakeSystem> system = std::make_shared<platform::testing::FakeSystem>();
  // Null until SetUp, which makes it both the only listed input device and the default.
  std::shared_ptr<platform::testing::FakeInputDevice> mic;
};

}  // namespace qv::testing
