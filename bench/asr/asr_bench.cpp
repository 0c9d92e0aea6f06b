// Feeds espeak-ng phrases with silence between them through the real pipeline and prints
// the real-time factor (as fast as the worker takes blocks) and the end-of-speech latency
// (blocks at the real-time pace of capture). The recogniser is the tiny fixture model, so
// the figures measure the pipeline, features and detector rather than a real network.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numeric>

#include "asr_speech.hpp"

namespace qv::asr::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;

// The generated test signal together with the positions that latency is later measured from.
struct Stream {
  std::vector<float> audio;
  std::vector<std::size_t> speech_ends;  // sample index after each phrase's last loud sample
};

Stream make_stream() {
  Stream s;
  s.audio = quiet(2.0);
  for (int n = 1; n <= 3; ++n) {
    auto p = phrase(n);
    // Only samples louder than 0.01 count as speech, so a phrase's quiet tail does not push its
    // end back. If no sample passes the threshold, last stays 0 and the end falls on the phrase's
    // start.
    std::size_t last = 0;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (std::fabs(p[i]) > 0.01F) last = i + 1;
    // Must run before the phrase is appended, while the size of the audio is still the phrase's
    // start. With 1000 samples so far and last at 700, the stored end is 1700.
    s.speech_ends.push_back(s.audio.size() + last);
    append(s.audio, p);
    append(s.audio, quiet(2.5));
  }
  return s;
}

// Filled by the event listener and read by run(). Both vectors grow together under the mutex, so
// one index gives a transcript's time and its text.
struct Transcripts {
  std::mutex mutex;
  std::vector<Clock::time_point> at;
  std::vector<std::string> texts;
};

// Takes a copy because it sorts. The input must not be empty. Five runs give v[2], the true
// middle; an even count would give the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int run() {
  if (std::system("\"" QV_ASR_MAKE_FIXTURES "\" \"" QV_ASR_FIXTURE_DIR "\"") != 0) {
    fmt::print(stderr, "making the fixtures failed\n");
    return 1;
  }
  log::set_filter("warn");
  AsrHarness h;
  install_fixture_models(h);
  auto transcripts = std::make_shared<Transcripts>();
  h.app->listen("asr-transcript", [transcripts](const platform::Json& payload) {
    std::lock_guard lock(transcripts->mutex);
    transcripts->at.push_back(Clock::now());
    transcripts->texts.push_back(payload["text"].get<std::string>());
  });
  const Stream stream = make_stream();
  const double seconds = static_cast<double>(stream.audio.size()) / 16000.0;

  auto load_start = Clock::now();
  if (!h.invoke("asr_pipeline_start", {{"language", "en"}}).ok) return 1;
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - load_start).count();

  std::vector<double> rtf;
  for (int run = 0; run < kRuns; ++run) {
    // The first run uses the pipeline started for the load measurement. Each run ends with a stop,
    // so the later ones start it again, before t0, which keeps start-up out of the factor.
    if (run > 0 && !h.invoke("asr_pipeline_start", {{"language", "en"}}).ok) return 1;
    const auto t0 = Clock::now();
    feed_audio(h.asr(), stream.audio);
    wait_pending_at_most(h.asr(), 0);
    (void)h.invoke("asr_pipeline_stop");  // joins: every block has been processed
    rtf.push_back(std::chrono::duration<double>(Clock::now() - t0).count() / seconds);
  }

  // Real-time pace: one 100 ms block every 100 ms, as capture delivers them.
  {
    // Drops the transcripts of the fast runs, since the latency below pairs transcripts with
    // phrases by index.
    std::lock_guard lock(transcripts->mutex);
    transcripts->at.clear();
    transcripts->texts.clear();
  }
  if (!h.invoke("asr_pipeline_start", {{"language", "en"}}).ok) return 1;
  std::vector<Clock::time_point> end_fed(stream.speech_ends.size());
  const auto start = Clock::now();
  for (std::size_t at = 0, block = 0; at < stream.audio.size(); at += kBlock, ++block) {
    // Each deadline is counted from the common start, not from the previous block, so a late block
    // does not delay the rest: block 7 is due at 700 ms in any case.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * block));
    const std::size_t n = std::min(kBlock, stream.audio.size() - at);
    feed_pipeline(h.asr(), std::span<const float>(stream.audio).subspan(at, n));
    // An end is one past the last loud sample, so an end equal to at + n belongs to this block.
    // With at 1600 and n 1600, an end of 3200 is stamped here and not with the next block.
    for (std::size_t p = 0; p < stream.speech_ends.size(); ++p)
      if (stream.speech_ends[p] > at && stream.speech_ends[p] <= at + n) end_fed[p] = Clock::now();
  }
  wait_pending_at_most(h.asr(), 0);
  (void)h.invoke("asr_pipeline_stop");

  fmt::print("audio: {:.2f} s of espeak-ng speech (3 phrases) with quiet gaps\n", seconds);
  fmt::print("first pipeline start (recogniser + detector load): {:.1f} ms\n", load_ms);
  fmt::print("real-time factor over {} runs: median {:.4f}, best {:.4f} (processing time / audio time)\n", kRuns,
             median(rtf), *std::min_element(rtf.begin(), rtf.end()));
  std::lock_guard lock(transcripts->mutex);
  // One transcript too few or too many would pair the remaining ones with the wrong phrases, so no
  // latency is worked out then.
  if (transcripts->at.size() != end_fed.size()) {
    fmt::print("latency: expected {} transcripts at real-time pace, got {}\n", end_fed.size(), transcripts->at.size());
    return 1;
  }
  std::vector<double> latency;
  for (std::size_t p = 0; p < end_fed.size(); ++p) {
    latency.push_back(std::chrono::duration<double, std::milli>(transcripts->at[p] - end_fed[p]).count());
    fmt::print("phrase {}: transcript {:.0f} ms after the end of speech was fed: \"{}\"\n", p + 1, latency.back(),
               transcripts->texts[p]);
  }
  fmt::print("end-of-speech latency: median {:.0f} ms (includes the detector's 1.0 s minimum silence and the "
             "100 ms block size)\n",
             median(latency));
  return 0;
}

}  // namespace
}  // namespace qv::asr::testing

int main() { return qv::asr::testing::run(); }
