/*
 * Runs the speech pipeline on synthetic phrases and checks the transcripts it emits, the lines it
 * logs and the state it leaves behind. Each test starts the pipeline by command against models
 * copied into the harness's store. Where audio matters, run_through feeds it, waits until the
 * queue is empty, stops the pipeline and collects the transcript events. Log lines are counted
 * over a whole test, so the expected numbers depend on the order of the steps.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <numeric>
#include <regex>

#include "asr_speech.hpp"

namespace qv::asr {
namespace {

using namespace testing;

std::vector<float> three_phrases() {
  std::vector<float> audio = quiet(2.0);
  for (int n = 1; n <= 3; ++n) {
    append(audio, phrase(n));
    append(audio, quiet(2.5));
  }
  return audio;
}

// Feeds everything, lets the worker take it all, stops, and answers the transcripts.
std::vector<platform::Json> run_through(AsrHarness& h, const std::vector<float>& audio) {
  // Drops the events of an earlier run, so a second call in the same test returns its own
  // transcripts alone.
  h.app->clear_emitted();
  EXPECT_TRUE(feed_audio(h.asr(), audio));
  // An empty queue shows that the worker took the last block, not that it has decoded it. The
  // events are read right after the stop, so the stop must not answer before the worker is done.
  EXPECT_TRUE(wait_pending_at_most(h.asr(), 0));
  EXPECT_TRUE(h.invoke("asr_pipeline_stop").ok);
  std::vector<platform::Json> out;
  for (const auto& e : h.app->emitted("asr-transcript")) out.push_back(e.payload);
  return out;
}

// What the process writes to its standard error while this lives: the library's own messages.
class StderrCapture {
 public:
  // Redirects descriptor 2 itself, which also catches native code that bypasses the C++ streams.
  // The flush keeps text buffered earlier out of the file.
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    restore();
    std::fclose(file_);
  }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture before reading, because restore() flushes what is still buffered into the
  // file.
  std::string text() {
    restore();
    std::string out;
    std::rewind(file_);
    // The int keeps a 0xFF byte distinct from EOF.
    for (int c; (c = std::fgetc(file_)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
  }

 private:
  void restore() {
    // After text() has restored the stream, saved_ is -1 and the destructor's call does nothing.
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

class AsrPipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests count info lines, so the filter has to let them through.
    log::set_filter("info");
    install_fixture_models(h);
  }
  AsrHarness h;
  LogCapture logs;
};

TEST_F(AsrPipeline, TranscribesEachPhraseOnceAndTheSameWayAgain) {
  auto started = h.invoke("asr_pipeline_start", {{"language", "en"}});
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(logs.count("] [asr.recognizer] loaded en in "), 1u);

  const auto audio = three_phrases();
  auto first = run_through(h, audio);
  ASSERT_EQ(first.size(), 3u);
  for (const auto& t : first) {
    EXPECT_EQ(t["language"], "en");
    const auto text = t["text"].get<std::string>();
    EXPECT_FALSE(text.empty());
    // isspace is undefined for negative values, which a plain char holding a UTF-8 byte can have;
    // hence the cast.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(text.front())) ||
                 std::isspace(static_cast<unsigned char>(text.back())))
        << "trimmed: '" << text << "'";
  }
  // Matches a line such as "[asr.pipeline] decoded 1.52s audio in 84ms: h"; the final \S demands
  // text after the colon.
  const std::regex decoded(R"(\[asr\.pipeline\] decoded \d+\.\d\ds audio in \d+ms: \S)");
  std::size_t decoded_lines = 0;
  for (const auto& l : logs.lines()) decoded_lines += std::regex_search(l, decoded) ? 1 : 0;
  EXPECT_EQ(decoded_lines, 3u);
  EXPECT_LT(logs.index_of("[asr.pipeline] worker exited"), logs.index_of("[asr.pipeline] stopped"));
  EXPECT_FALSE(h.asr().pipeline->handle.has_value());

  // A second start reuses the cached recogniser and decodes the same audio the same way.
  ASSERT_TRUE(h.invoke("asr_pipeline_start", {{"language", "en"}}).ok);
  // The count spans both starts, so loading the model again would raise it.
  EXPECT_EQ(logs.count("[asr.recognizer]"), 2u) << "no new load";
  EXPECT_EQ(logs.count("[asr.pipeline] started"), 2u);
  EXPECT_EQ(run_through(h, audio), first);
}

TEST_F(AsrPipeline, SpeechWithoutPausesIsCutAtThirtySeconds) {
  ASSERT_TRUE(h.invoke("asr_pipeline_start", {{"language", "en"}}).ok);
  const auto speech = long_speech();
  const double speech_seconds = static_cast<double>(speech.size()) / 16000;
  // With a limit of 30 s, more than 60 s of speech needs at least three segments: 61 s gives two
  // full ones and a rest.
  ASSERT_GT(speech_seconds, 60.0);
  std::vector<float> audio = quiet(1.0);
  append(audio, speech);
  append(audio, quiet(2.5));

  // Begins after the start, so messages printed while loading the models are left out.
  StderrCapture library;
  const auto transcripts = run_through(h, audio);
  const std::string printed = library.text();

  const std::regex decoded(R"(\[asr\.pipeline\] decoded (\d+\.\d\d)s audio in)");
  std::vector<double> segments;
  for (const auto& l : logs.lines()) {
    std::smatch m;
    if (std::regex_search(l, m, decoded)) segments.push_back(std::stod(m[1]));
  }
  EXPECT_EQ(transcripts.size(), segments.size());
  EXPECT_GE(segments.size(), 3u) << ::testing::PrintToString(segments);
  for (double s : segments) EXPECT_LE(s, 30.0) << ::testing::PrintToString(segments);
  // Cutting loses nothing: the segments together hold the whole speech.
  EXPECT_GE(std::accumulate(segments.begin(), segments.end(), 0.0), speech_seconds - 1.0)
      << ::testing::PrintToString(segments);
  EXPECT_EQ(printed.find("Overflow"), std::string::npos) << printed;
}

TEST_F(AsrPipeline, SilenceAloneProducesNothing) {
  ASSERT_TRUE(h.invoke("asr_pipeline_start", {{"language", "en"}}).ok);
  EXPECT_TRUE(run_through(h, quiet(12.0)).empty());
  EXPECT_EQ(logs.count("[asr.pipeline] decoded"), 0u);
}

TEST_F(AsrPipeline, SpeechThatDecodesToBlanksEmitsNothing) {
  // Every symbol of the token table reads as a blank, so each segment decodes to no text.
  std::ifstream in(h.model_dir() / "tokens.txt");
  // Ids and the <blk> entry stay as they are, so the table still fits the model. An entry "ab 7"
  // becomes U+2581 followed by 7, the mark SentencePiece uses for a space.
  std::string tokens, symbol, id;
  while (in >> symbol >> id) tokens += (symbol == "<blk>" ? symbol : "\u2581") + " " + id + "\n";
  in.close();
  // Must happen before the start, which loads the table into the recogniser.
  write_file(h.model_dir() / "tokens.txt", tokens);

  ASSERT_TRUE(h.invoke("asr_pipeline_start", {{"language", "en"}}).ok);
  std::vector<float> audio = quiet(1.0);
  append(audio, phrase(1));
  append(audio, quiet(2.5));
  auto got = run_through(h, audio);
  EXPECT_TRUE(got.empty()) << (got.empty() ? "" : got[0].dump());
  // A segment without text is not logged as decoded either.
  EXPECT_EQ(logs.count("[asr.pipeline] decoded"), 0u);
}

TEST_F(AsrPipeline, SecondStartForTheRunningLanguageIsIgnoredButRewritesTheDetectorPath) {
  ASSERT_TRUE(h.invoke("asr_pipeline_start", {{"language", "en"}}).ok);
  {
    std::lock_guard lock(h.asr().recognizers->vad_mutex);
    // A path that the start would not choose makes it visible that the ignored start still writes
    // the right one.
    h.asr().recognizers->vad_model_path = "/elsewhere/silero_vad.onnx";
  }
  std::thread::id worker;
  {
    std::lock_guard lock(h.asr().pipeline->mutex);
    worker = h.asr().pipeline->handle->worker->get_id();
  }
  // Another case and a region: both must be reduced to "en" for the start to count as a repeat.
  auto again = h.invoke("asr_pipeline_start", {{"language", "EN-gb"}});
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.json, "null");
  EXPECT_EQ(logs.count("INFO quorvenith_desktop_lib::asr::pipeline] [asr.pipeline] start ignored (already running for en)"),
            1u);
  EXPECT_EQ(logs.count("[asr.pipeline] started"), 1u);
  EXPECT_EQ(h.asr().recognizers->vad_model_path, h.store() / "silero_vad.onnx");
  {
    std::lock_guard lock(h.asr().pipeline->mutex);
    EXPECT_EQ(h.asr().pipeline->handle->worker->get_id(), worker);
  }
  EXPECT_TRUE(h.invoke("asr_pipeline_stop").ok);
  EXPECT_EQ(logs.count("[asr.pipeline] worker exited"), 1u);
}

TEST_F(AsrPipeline, UnloadableDetectorFailsTheStartAndKeepsTheRecogniser) {
  fs::remove(h.store() / "silero_vad.onnx");
  // A directory passes a check for existence, so the failure comes from creating the detector.
  fs::create_directory(h.store() / "silero_vad.onnx");  // exists, but is no model
  auto started = h.invoke("asr_pipeline_start", {{"language", "en"}});
  EXPECT_EQ(started.error_value(), "VoiceActivityDetector::create returned None");
  EXPECT_FALSE(h.asr().pipeline->handle.has_value());
  EXPECT_EQ(h.asr().recognizers->recognizers.count("en"), 1u) << "the recogniser stays cached";
}

}  // namespace
}  // namespace qv::asr
