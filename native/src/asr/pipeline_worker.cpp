#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "asr/pipeline.hpp"
#include "asr/recognizer.hpp"
#include "lib/log.hpp"

namespace qv::asr {

namespace {

constexpr const char* kLogTarget = "quorvenith_desktop_lib::asr::pipeline";
constexpr auto kReceiveTimeout = std::chrono::milliseconds(200);
constexpr std::size_t kStagingReserve = 32768;
// Outside speech the staging buffer is cut back to its last kKeepSamples once it
// holds more than kMaxIdleSamples.
constexpr std::size_t kMaxIdleSamples = 16384;
constexpr std::size_t kKeepSamples = 8192;
// The detector's own maximum only raises its threshold, so long speech is cut here: at 29 s
// staged, leaving room below 30 s for the lead-in the detector adds before speech.
constexpr std::size_t kCutSamples = 29 * kSampleRate;

std::string trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kSpace) - first + 1));
}

class Worker {
 public:
  explicit Worker(PipelineWorker state) : s_(std::move(state)), log_(log::get(kLogTarget)) {
    staging_.reserve(kStagingReserve);
  }

  void run() {
    std::optional<Block> block;
    while (!s_.stop->load()) {
      const auto status = s_.feed_rx.recv_for(block, kReceiveTimeout);
      if (status == RecvStatus::Closed) break;
      if (status == RecvStatus::Item) staging_.insert(staging_.end(), block->begin(), block->end());
      feed_detector();
      trim_idle_audio();
      const bool cut = cut_long_speech();
      if (take_segments(cut)) {
        fed_ = 0;
        in_speech_ = false;
      }
    }
    s_.vad.reset();
    s_.recognizer.reset();
    s_.app.reset();
    log_->info("[asr.pipeline] worker exited");
  }

 private:
  void feed_detector() {
    while (staging_.size() >= fed_ + kVadWindow) {
      auto accepted = sherpa_call([&] {
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(s_.vad.get(), staging_.data() + fed_, kVadWindow);
      });
      if (!accepted) log_->warn("[asr.pipeline] voice-activity detector failed: {}", accepted.error().message());
      if (!in_speech_) {
        auto detected = sherpa_call([&] { return SherpaOnnxVoiceActivityDetectorDetected(s_.vad.get()); });
        if (detected && *detected != 0) {
          log_->debug("[asr.pipeline] speech started");
          in_speech_ = true;
        }
      }
      fed_ += kVadWindow;
    }
  }

  void trim_idle_audio() {
    if (in_speech_ || staging_.size() <= kMaxIdleSamples) return;
    const std::size_t dropped = staging_.size() - kKeepSamples;
    staging_.erase(staging_.begin(), staging_.begin() + static_cast<std::ptrdiff_t>(dropped));
    fed_ = fed_ > dropped ? fed_ - dropped : 0;
  }

  // True when the speech in progress was closed as a segment.
  bool cut_long_speech() {
    if (!in_speech_ || fed_ < kCutSamples) return false;
    auto flushed = sherpa_call([&] { SherpaOnnxVoiceActivityDetectorFlush(s_.vad.get()); });
    if (!flushed) log_->warn("[asr.pipeline] voice-activity detector failed: {}", flushed.error().message());
    return flushed.ok();
  }

  bool detector_empty() {
    auto empty = sherpa_call([&] { return SherpaOnnxVoiceActivityDetectorEmpty(s_.vad.get()); });
    return !empty || *empty != 0;
  }

  // Decodes every finished segment. False when the detector gave no segment to take,
  // which leaves buffer, fed position and flag as they are. After a cut the speech goes on,
  // so the samples not yet fed stay.
  bool take_segments(bool cut) {
    if (detector_empty()) return false;
    while (!detector_empty()) {
      auto front = sherpa_call([&] { return SherpaOnnxVoiceActivityDetectorFront(s_.vad.get()); });
      if (!front || *front == nullptr) return false;
      SpeechSegment segment(*front);
      const auto* seg = segment.get();
      std::vector<float> samples(seg->samples, seg->samples + std::max<int32_t>(seg->n, 0));
      segment.reset();
      if (!sherpa_call([&] { SherpaOnnxVoiceActivityDetectorPop(s_.vad.get()); })) return false;
      decode(samples);
      staging_.erase(staging_.begin(), cut ? staging_.begin() + static_cast<std::ptrdiff_t>(fed_) : staging_.end());
      fed_ = 0;
    }
    return true;
  }

  void decode(const std::vector<float>& samples) {
    const auto started = std::chrono::steady_clock::now();
    const std::string text = trim(decode_segment(*s_.recognizer, samples));
    if (text.empty()) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log_->info("[asr.pipeline] decoded {:.2f}s audio in {}ms: {}",
               static_cast<double>(samples.size()) / kSampleRate, ms, text);
    auto app = s_.app.lock();
    if (!app) return;
    auto emitted = app->emit("asr-transcript", platform::Json{{"language", s_.language}, {"text", text}});
    if (!emitted) log_->warn("[asr.pipeline] emit transcript failed: {}", emitted.error().message());
  }

  PipelineWorker s_;
  std::shared_ptr<spdlog::logger> log_;
  std::vector<float> staging_;
  std::size_t fed_ = 0;
  bool in_speech_ = false;
};

}  // namespace

void run_pipeline_worker(PipelineWorker worker) {
  pthread_setname_np(pthread_self(), "asr-pipeline");
  Worker(std::move(worker)).run();
}

}  // namespace qv::asr
