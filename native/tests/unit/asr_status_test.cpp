/*
 * Checks the status answer, the stored mode and the choice between local and cloud recognition,
 * all through the command dispatcher. The status combines the mode, the capability verdict and the
 * state of the model on disk, and writes one summary line to the log. The mode is kept in the
 * application's state, so a value set by one command is seen by the next. Path selection reads
 * that mode and, for "auto", the same capability and model facts.
 */
#include <gtest/gtest.h>

#include "asr/status.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr {
namespace {

namespace fs = std::filesystem;
using testing::AsrHarness;
using testing::LogCapture;

TEST(AsrStatus, FreshProcessAnswersAutoAndLogsTheSummary) {
  log::set_filter("info");
  AsrHarness h;
  LogCapture logs;
  // The unknown argument is there to show that extra keys are ignored.
  auto answer = h.invoke("asr_status", {{"x", 1}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"mode":"auto","capable":true,"models":[{"language":"en","downloaded":false,"bytes":0}]})");
  EXPECT_EQ(logs.count("INFO quorvenith_desktop_lib::asr] [asr] status capable=true cores=8 ram=16GB "
                       "free_disk=100GB reasons=[] models=[(\"en\", false)]"),
            1u);
}

TEST(AsrStatus, ListsReasonsAndTheInstalledModel) {
  log::set_filter("info");
  AsrHarness h;
  h.system->processors = 2;
  h.system->avx2 = false;
  h.install_placeholder_model();
  LogCapture logs;
  auto answer = h.invoke("asr_status");
  ASSERT_TRUE(answer.ok);
  auto body = platform::Json::parse(answer.json);
  EXPECT_FALSE(body["capable"].get<bool>());
  EXPECT_TRUE(body["models"][0]["downloaded"].get<bool>());
  // The placeholder files hold "model", 5 bytes, and "<blk> 0\n", 8 bytes.
  EXPECT_EQ(body["models"][0]["bytes"].get<std::uint64_t>(), 5u + 8u);
  EXPECT_EQ(logs.count("reasons=[\"CPU cores 2 < required 4\", \"CPU lacks AVX2\"] models=[(\"en\", true)]"), 1u);
}

TEST(AsrStatus, ModelWithoutTokensIsNotDownloadedButCountsItsBytes) {
  AsrHarness h;
  h.install_placeholder_model();
  // Completeness and size are judged separately: without the tokens the model is unusable, yet its
  // remaining 5 bytes are still reported.
  fs::remove(h.model_dir() / "tokens.txt");
  auto body = platform::Json::parse(h.invoke("asr_status").json);
  EXPECT_FALSE(body["models"][0]["downloaded"].get<bool>());
  EXPECT_EQ(body["models"][0]["bytes"].get<std::uint64_t>(), 5u);
}

TEST(AsrStatus, UnresolvableDataDirectoryIsNotAFailure) {
  AsrHarness h;
  // The model is installed, so "downloaded":false comes from the unresolved directory and not from
  // absent files.
  h.install_placeholder_model();
  h.app->fail_data_dir("no home");
  auto answer = h.invoke("asr_status");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json,
            R"({"mode":"auto","capable":false,"models":[{"language":"en","downloaded":false,"bytes":0}]})");
}

TEST(AsrMode, SetModeStoresLogsAndRejectsOtherTexts) {
  log::set_filter("info");
  AsrHarness h;
  LogCapture logs;
  ASSERT_TRUE(h.invoke("asr_set_mode", {{"mode", "local"}}).ok);
  EXPECT_EQ(logs.count("] [asr] mode set to Local"), 1u);
  EXPECT_EQ(platform::Json::parse(h.invoke("asr_status").json)["mode"], "local");

  // Mode texts are case-sensitive, although the log above prints the same mode as "Local".
  auto bad = h.invoke("asr_set_mode", {{"mode", "Local"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.error_value(),
            "invalid args `mode` for command `asr_set_mode`: unknown variant `Local`, expected one of `auto`, "
            "`local`, `cloud`");
  auto missing = h.invoke("asr_set_mode");
  EXPECT_EQ(missing.error_value(),
            "invalid args `mode` for command `asr_set_mode`: command asr_set_mode missing required key mode");
  // Neither rejected call changed the mode that was stored first.
  EXPECT_EQ(h.asr().mode.get(), AsrMode::Local);
}

struct PathCase {
  const char* mode;
  const char* language;
  bool capable;
  bool model;
  const char* answer;
};

TEST(AsrSelectPath, FollowsModeCapabilityLanguageAndModel) {
  // "cloud" and "local" settle the answer alone: "local" wins even with an unsupported language,
  // no capability and no model. "auto" answers local only when capability, language and model all
  // hold, and the other "auto" rows each take one of them away.
  const PathCase cases[] = {
      {"cloud", "en", true, true, "cloud"},     {"local", "fr", false, false, "local"},
      {"auto", "fr", true, true, "cloud"},      {"auto", "EN-us", true, true, "local"},
      {"auto", "en", false, true, "cloud"},     {"auto", "en", true, false, "cloud"},
      {"auto", "e", true, true, "cloud"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.language);
    AsrHarness h;
    // AVX2 alone switches the verdict, because the harness's remaining figures meet the minimums.
    h.system->avx2 = c.capable;
    if (c.model) h.install_placeholder_model();
    ASSERT_TRUE(h.invoke("asr_set_mode", {{"mode", c.mode}}).ok);
    auto answer = h.invoke("asr_select_path", {{"language", c.language}});
    ASSERT_TRUE(answer.ok) << answer.json;
    // Dumping the text as JSON adds the quotes that the answer carries.
    EXPECT_EQ(answer.json, platform::Json(c.answer).dump());
  }
}

TEST(AsrSelectPath, LanguageIsRequiredText) {
  AsrHarness h;
  EXPECT_EQ(h.invoke("asr_select_path").error_value(),
            "invalid args `language` for command `asr_select_path`: command asr_select_path missing required key "
            "language");
  // A value of the wrong type is refused rather than converted, with a different message from that
  // for an absent key.
  EXPECT_EQ(h.invoke("asr_select_path", {{"language", 5}}).error_value(),
            "invalid args `language` for command `asr_select_path`: invalid type: integer `5`, expected a string");
}

}  // namespace
}  // namespace qv::asr
