// On-device recognition: pipeline start and stop, the audio feed and the worker.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "asr/mod.hpp"
#include "asr/sherpa.hpp"
#include "platform/shell.hpp"
#include "util/result.hpp"

namespace qv::asr {

inline constexpr std::size_t kFeedCapacity = 64;

// Starts the pipeline of the language unless it already runs; stops one of another language.
Result<void> asr_pipeline_start(const std::shared_ptr<platform::App>& app, AsrState& state,
                                std::string_view language);

// Ends the running pipeline and waits for its worker; nothing when none runs.
void stop_pipeline(PipelineSlot& slot);

// Offers a copy of a 16 kHz mono block to the running pipeline; never waits.
void feed_pipeline(AsrState& state, std::span<const float> block);

// What the worker thread owns.
struct PipelineWorker {
  Receiver<Block> feed_rx;
  VoiceActivityDetector vad;
  std::shared_ptr<OfflineRecognizer> recognizer;
  std::string language;
  std::shared_ptr<std::atomic<bool>> stop;
  // Weak: the application owns the state that owns this pipeline.
  std::weak_ptr<platform::App> app;
};

// Cuts speech segments and emits "asr-transcript" for each decoded text until stopped.
void run_pipeline_worker(PipelineWorker worker);

}  // namespace qv::asr
