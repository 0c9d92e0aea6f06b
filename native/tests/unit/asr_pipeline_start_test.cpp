/*
 * Follows a pipeline start through its checks up to the point where the recognizer would be built.
 * The order is language, model files, voice detector file, then loading, and each test breaks one
 * stage and expects that stage's message. No test here supplies a loadable model, so a start that
 * reaches the loading stage fails there, and the log, the cache and the empty slot show how far it
 * came. Thread count and detector creation are also checked directly.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "asr/pipeline.hpp"
#include "asr/recognizer.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr {
namespace {

namespace fs = std::filesystem;
using testing::AsrHarness;
using testing::LogCapture;
using testing::write_file;

TEST(AsrPipelineStart, LanguageWithoutAModelFailsBeforeTouchingTheDisk) {
  AsrHarness h;
  // With the data directory broken as well, getting the language error proves that the language is
  // checked first.
  h.app->fail_data_dir("no home");
  EXPECT_EQ(h.invoke("asr_pipeline_start", {{"language", "fr"}}).error_value(), "language 'fr' has no local model");
  EXPECT_EQ(h.invoke("asr_pipeline_start").error_value(),
            "invalid args `language` for command `asr_pipeline_start`: command asr_pipeline_start missing required "
            "key language");
}

TEST(AsrPipelineStart, MissingFilesAreReported) {
  AsrHarness h;
  // The answer names the normalized key "en", not the tag that was passed.
  EXPECT_EQ(h.invoke("asr_pipeline_start", {{"language", "EN-gb"}}).error_value(),
            "local model for 'en' not downloaded");

  h.install_placeholder_model();
  const auto vad = h.store() / "silero_vad.onnx";
  EXPECT_EQ(h.invoke("asr_pipeline_start", {{"language", "en"}}).error_value(),
            "Silero VAD model missing at " + vad.string() + " — re-trigger model download");
  // The detector path is not remembered when its file is absent, and the slot stays free for
  // another start.
  EXPECT_FALSE(h.asr().recognizers->vad_model_path.has_value());
  EXPECT_FALSE(h.asr().pipeline->handle.has_value());
}

struct BadModelCase {
  const char* name;
  const char* tokens;
  const char* model;
  // A fragment searched for in the full error text, since the outer message is the same for each
  // row.
  const char* cause;
};

TEST(AsrPipelineStart, UnloadableModelsFailAsBuildRecognizerAndStayUncached) {
  log::set_filter("info");
  // The rows get further one by one: the token list, then the metadata names, then the library
  // itself. The text "vocab_size subsampling_factor" satisfies the metadata check without being a
  // model, so the third row reaches OfflineRecognizer::create.
  const BadModelCase cases[] = {
      {"tokens without <blk>", "a 0\nb 1\n", "vocab_size subsampling_factor", "has no <blk> entry"},
      {"model without metadata", "<blk> 0\n", "not a model", "lacks the vocab_size metadata"},
      {"model that is not ONNX", "<blk> 0\n", "vocab_size subsampling_factor", "OfflineRecognizer::create"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsrHarness h;
    write_file(h.model_dir() / "tokens.txt", c.tokens);
    write_file(h.model_dir() / "model.int8.onnx", c.model);
    write_file(h.store() / "silero_vad.onnx", "vad");
    LogCapture logs;

    // Called directly instead of through the command, so that the error and its chain of causes
    // can be inspected.
    auto started = asr_pipeline_start(h.app, h.asr(), "en");
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), "build recognizer for en");
    EXPECT_NE(started.error().full().find(c.cause), std::string::npos) << started.error().full();
    // Logged although the load fails; 4 threads is half of the fake system's 8 processors.
    EXPECT_EQ(logs.count("INFO quorvenith_desktop_lib::asr::recognizer] [asr.recognizer] lang=en provider=cpu "
                         "threads=4"),
              1u);
    EXPECT_EQ(h.asr().recognizers->vad_model_path, h.store() / "silero_vad.onnx") << "written before the load";
    EXPECT_TRUE(h.asr().recognizers->recognizers.empty());
    EXPECT_FALSE(h.asr().pipeline->handle.has_value());
  }
}

TEST(AsrPipelineStart, ModelFilesThatAreNotRegularFilesAreRefusedUnread) {
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero has no end, so the
  // file type must be checked before anything is read.
  const std::pair<const char*, const char*> cases[] = {
      {"tokens.txt", "fifo"},
      {"tokens.txt", "/dev/zero"},
      {"model.int8.onnx", "fifo"},
      {"model.int8.onnx", "/dev/zero"},
  };
  for (const auto& [file, kind] : cases) {
    SCOPED_TRACE(std::string(file) + " as " + kind);
    AsrHarness h;
    // Both files start out acceptable and one is then replaced, so the refusal can only come from
    // the replaced one.
    write_file(h.model_dir() / "tokens.txt", "<blk> 0\n");
    write_file(h.model_dir() / "model.int8.onnx", "vocab_size subsampling_factor");
    write_file(h.store() / "silero_vad.onnx", "vad");
    const auto path = h.model_dir() / file;
    fs::remove(path);
    if (std::string_view(kind) == "fifo") {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    } else {
      fs::create_symlink(kind, path);
    }

    // Runs on its own thread so that a blocked read shows up as a timeout instead of hanging the
    // test program.
    auto start = std::async(std::launch::async, [&] { return asr_pipeline_start(h.app, h.asr(), "en"); });
    // A future from std::async waits for its task when destroyed, so giving up is not enough: a
    // blocked reader has to be released before the test can finish.
    if (start.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // Lets a reader blocked on the FIFO go on, so that the failure is reported.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "the start did not answer";
    }
    auto started = start.get();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message(), "build recognizer for en");
    EXPECT_EQ(started.error().chain().back(), path.string() + " is not a regular file");
  }
}

TEST(AsrPipelineStart, ProviderComesFromTheEnvironmentWhenItIsText) {
  log::set_filter("info");
  // The second value is not valid UTF-8, so it is treated as if no provider had been given and cpu
  // is used.
  const std::pair<const char*, const char*> cases[] = {{"cuda", "provider=cuda"}, {"\xff\xfe", "provider=cpu"}};
  for (const auto& [value, expected] : cases) {
    AsrHarness h;
    h.install_placeholder_model();
    write_file(h.store() / "silero_vad.onnx", "vad");
    // Only the log matters below. The placeholder model cannot be loaded, so the start's answer is
    // discarded, and the variable is removed again so that it does not reach later tests.
    LogCapture logs;
    ::setenv("QUORVENITH_ASR_PROVIDER", value, 1);
    (void)h.invoke("asr_pipeline_start", {{"language", "en"}});
    ::unsetenv("QUORVENITH_ASR_PROVIDER");
    EXPECT_EQ(logs.count(expected), 1u) << expected;
  }
}

TEST(AsrPipelineStart, DecodingThreadsAreHalfTheProcessorsWithinTwoToEight) {
  // Integer halves, then limits: 5 gives 2, 6 gives 3, 17 gives 8, and 64 would give 32 but is
  // held at 8. A failed query, -1, ends at the lower limit.
  const std::pair<long, int> cases[] = {{-1, 2}, {0, 2}, {1, 2}, {5, 2}, {6, 3}, {16, 8}, {17, 8}, {64, 8}};
  for (auto [processors, threads] : cases) EXPECT_EQ(decoding_threads(processors), threads) << processors;
}

TEST(AsrPipelineStart, VoiceActivityDetectorNeedsAConfiguredExistingFile) {
  RecognizerCache cache;
  auto none = create_vad(cache);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "Silero VAD model path not configured");
  // A configured path is not enough; the file is looked for when the detector is created.
  cache.vad_model_path = "/nonexistent/silero_vad.onnx";
  auto missing = create_vad(cache);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Silero VAD model missing at /nonexistent/silero_vad.onnx");
}

}  // namespace
}  // namespace qv::asr
