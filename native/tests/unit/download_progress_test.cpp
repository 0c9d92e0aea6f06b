/*
 * Checks the parts around a model download: the throttle that decides when progress is reported,
 * the event payload, the HTTP status texts and the base addresses taken from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "asr/download.hpp"
#include "asr/http_fetch.hpp"
#include "platform/test/test_app.hpp"

namespace qv::asr {
namespace {

// 512 KiB. An event is due once more than this many bytes have arrived since the last one.
constexpr std::uint64_t kStep = 524288;

TEST(DownloadProgress, ThrottleReportsAfterEachStepAndAtTheTotal) {
  struct Case {
    std::string what;
    std::uint64_t total;
    std::vector<std::uint64_t> chunks;
    std::vector<std::uint64_t> reported;  // received counts at which an event is due
  };
  // In the fourth case the first chunk passes a step and reports. Exactly one more step is not
  // enough, but 11 further bytes are, giving 2 * kStep + 21. Reaching the total reports however
  // few bytes came since the last event. A total of 0 means unknown and never counts as reached.
  const std::vector<Case> cases = {
      {"small body with a total", 1000, {400, 400, 200}, {1000}},
      {"small body without a total", 0, {400, 400, 200}, {}},
      {"exactly one step is not more than a step", 0, {kStep, 1}, {kStep + 1}},
      {"steps counted from the last report", 0, {kStep + 10, kStep, 11}, {kStep + 10, 2 * kStep + 21}},
      {"total reached right after a step report", kStep + 20, {kStep + 10, 10}, {kStep + 10, kStep + 20}},
      {"one chunk holds everything", 3 * kStep, {3 * kStep}, {3 * kStep}},
      {"declared total never reached", 5000, {1000, 1000}, {}},
  };
  for (const auto& c : cases) {
    ProgressThrottle t(c.total);
    std::vector<std::uint64_t> got;
    for (auto chunk : c.chunks)
      if (t.advance(chunk)) got.push_back(t.received());
    EXPECT_EQ(got, c.reported) << c.what;
  }
}

TEST(DownloadProgress, PayloadKeysInOrderAndNullMessage) {
  auto app = std::make_shared<platform::testing::TestApp>();
  // No message is passed, and the key must still appear as null instead of being left out.
  emit_progress(*app, "en", 5, 10, "downloading");
  emit_progress(*app, "en", 0, 0, "done", "model already present");
  auto events = app->emitted("asr-download-progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload.dump(),
            R"({"language":"en","bytes_downloaded":5,"bytes_total":10,"stage":"downloading","message":null})");
  EXPECT_EQ(events[1].payload.dump(),
            R"({"language":"en","bytes_downloaded":0,"bytes_total":0,"stage":"done","message":"model already present"})");
}

TEST(DownloadProgress, StatusTexts) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(203), "203 Non-Authoritative Information");
  // A code without a known phrase gives the number alone, with no trailing space.
  EXPECT_EQ(status_text(299), "299");
  EXPECT_TRUE(is_success(200));
  EXPECT_TRUE(is_success(299));
  EXPECT_FALSE(is_success(199));
  EXPECT_FALSE(is_success(300));
}

TEST(DownloadProgress, BaseUrlsFromTheEnvironment) {
  ::unsetenv(kModelBaseEnv);
  ::unsetenv(kVadBaseEnv);
  // The environment belongs to the whole process, so both variables are cleared before the
  // defaults are read and again at the end.
  EXPECT_EQ(model_base_url(), "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models");
  EXPECT_EQ(vad_base_url(), model_base_url());

  ::setenv(kModelBaseEnv, "http://127.0.0.1:9/models/", 1);
  // The trailing slash is dropped. With no address of its own, the second base follows the first.
  EXPECT_EQ(model_base_url(), "http://127.0.0.1:9/models");
  EXPECT_EQ(vad_base_url(), "http://127.0.0.1:9/models");

  ::setenv(kVadBaseEnv, "http://127.0.0.1:10/vad", 1);
  // Its own variable now takes precedence and leaves the model address unchanged.
  EXPECT_EQ(vad_base_url(), "http://127.0.0.1:10/vad");
  EXPECT_EQ(model_base_url(), "http://127.0.0.1:9/models");
  ::unsetenv(kModelBaseEnv);
  ::unsetenv(kVadBaseEnv);
}

}  // namespace
}  // namespace qv::asr
