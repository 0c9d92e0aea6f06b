/*
 * Checks that a block of samples becomes compact JSON with base64 data and goes out as one
 * audio-pcm event, and that a failed emission ends in a warning instead of an error for the
 * caller.
 */
#include <gtest/gtest.h>

#include <vector>

#include "audio/mod.hpp"
#include "audio/payload.hpp"
#include "lib/app_state.hpp"
#include "platform/test/test_app.hpp"
#include "support/log_capture.hpp"
#include "util/base64.hpp"

namespace qv::audio {
namespace {

TEST(AudioPcmPayload, LittleEndianFloatsInCompactJson) {
  // 1.0 is 00 00 80 3F; 0.0 is four zero bytes.
  auto p = make_payload(std::vector<float>{1.0f, 0.0f});
  // The explicit length of 8 is needed because the bytes contain zeros, which would end a plain C
  // string early.
  EXPECT_EQ(p.data_b64, base64::encode(std::string("\x00\x00\x80\x3F\x00\x00\x00\x00", 8)));
  EXPECT_EQ(to_json(p).dump(), R"({"sample_rate":16000,"samples":2,"data_b64":"AACAPwAAAAA="})");

  auto full = make_payload(std::vector<float>(1600, 0.25f));
  EXPECT_EQ(full.samples, 1600u);
  // 1600 floats are 6400 bytes, or 2133 groups of three and one byte over: 2134 * 4 = 8536
  // characters, ending in two padding signs.
  EXPECT_EQ(full.data_b64.size(), 8536u);
  EXPECT_EQ(full.data_b64.substr(full.data_b64.size() - 2), "==");
}

TEST(ForwardSamples, EmitsEveryBlockAndLogsAFailedEmission) {
  auto app = std::make_shared<platform::testing::TestApp>();
  AppState state;
  testing::LogCapture logs;
  forward_samples(*app, state, std::vector<float>{1.0f});
  auto events = app->emitted("audio-pcm");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), R"({"sample_rate":16000,"samples":1,"data_b64":"AACAPw=="})");
  EXPECT_EQ(logs.lines().size(), 0u);

  app->fail_emit("web view gone");
  forward_samples(*app, state, std::vector<float>{1.0f});
  // Still the one event from before the failure.
  EXPECT_EQ(app->emitted("audio-pcm").size(), 1u);
  EXPECT_EQ(logs.count("WARN quorvenith_desktop_lib::audio] [audio] emit audio-pcm failed: web view gone"), 1u);
}

}  // namespace
}  // namespace qv::audio
