// Speech-recognition state shared by the commands, the audio feed and the pipeline worker.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "util/channel.hpp"

namespace qv::asr {

class OfflineRecognizer;

// 16 kHz mono samples on their way to the pipeline.
using Block = std::vector<float>;

enum class AsrMode { Auto = 0, Local = 1, Cloud = 2 };

// "auto", "local", "cloud": the form of arguments and answers.
std::string_view mode_text(AsrMode mode);
// Auto, Local, Cloud: the form of log lines.
std::string_view mode_log_name(AsrMode mode);
std::optional<AsrMode> parse_mode(std::string_view text);

// Loaded recognisers (kept for the life of the process) and the voice-activity model path.
struct RecognizerCache {
  std::mutex vad_mutex;
  std::optional<std::filesystem::path> vad_model_path;

  std::mutex recognizers_mutex;
  std::map<std::string, std::shared_ptr<OfflineRecognizer>> recognizers;
};

// The running pipeline. Dropping it closes the feed channel; its worker then ends unawaited.
struct PipelineHandle {
  PipelineHandle(Sender<Block> feed, std::string lang, std::shared_ptr<std::atomic<bool>> stop_flag,
                 std::thread worker_thread);
  PipelineHandle(PipelineHandle&&) noexcept = default;
  PipelineHandle& operator=(PipelineHandle&&) noexcept = delete;
  ~PipelineHandle();

  Sender<Block> feed_tx;
  std::string language;
  std::shared_ptr<std::atomic<bool>> stop;
  std::optional<std::thread> worker;
};

// At most one running pipeline.
struct PipelineSlot {
  std::mutex mutex;
  std::optional<PipelineHandle> handle;
};

class ModeSetting {
 public:
  AsrMode get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(AsrMode mode) {
    std::lock_guard lock(mutex_);
    value_ = mode;
  }

 private:
  mutable std::mutex mutex_;
  AsrMode value_ = AsrMode::Auto;
};

struct AsrState {
  std::shared_ptr<RecognizerCache> recognizers = std::make_shared<RecognizerCache>();
  std::shared_ptr<PipelineSlot> pipeline = std::make_shared<PipelineSlot>();
  ModeSetting mode;
};

}  // namespace qv::asr
