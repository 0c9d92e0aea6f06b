#include <gtest/gtest.h>

#include <vector>

#include "audio/mod.hpp"
#include "audio/payload.hpp"
#include "lib/app_state.hpp"
#include "platform/test/test_app.hpp"
#include "support/log_capture.hpp"

namespace qv::audio {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, StandardAlphabetAndPadding) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}};
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(bytes(in)), out) << in;
}

TEST(AudioPcmPayload, LittleEndianFloatsInCompactJson) {
  // 1.0 is 00 00 80 3F; 0.0 is four zero bytes.
  auto p = make_payload(std::vector<float>{1.0f, 0.0f});
  EXPECT_EQ(p.data_b64, base64_encode(std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}));
  EXPECT_EQ(to_json(p).dump(), R"({"sample_rate":16000,"samples":2,"data_b64":"AACAPwAAAAA="})");

  auto full = make_payload(std::vector<float>(1600, 0.25f));
  EXPECT_EQ(full.samples, 1600u);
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
  EXPECT_EQ(app->emitted("audio-pcm").size(), 1u);
  EXPECT_EQ(logs.count("WARN quorvenith_desktop_lib::audio] [audio] emit audio-pcm failed: web view gone"), 1u);
}

}  // namespace
}  // namespace qv::audio
