// Installs the speech model of a language: voice-activity model, archive download, unpacking.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace qv::asr {

inline constexpr const char* kProgressEvent = "asr-download-progress";
inline constexpr std::uint64_t kProgressStep = 524288;

// Environment variables that replace the download locations (tests, mirrors).
inline constexpr const char* kModelBaseEnv = "QUORVENITH_MODEL_BASE_URL";
inline constexpr const char* kVadBaseEnv = "QUORVENITH_VAD_BASE_URL";
inline constexpr const char* kDefaultModelBase = "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models";

// Where the model archive is fetched from: the environment override, else the default.
std::string model_base_url();
// Where silero_vad.onnx is fetched from: its own override, else the model base.
std::string vad_base_url();

// Payload of "asr-download-progress".
struct DownloadProgress {
  std::string language;
  std::uint64_t bytes_downloaded = 0;
  std::uint64_t bytes_total = 0;
  std::string stage;  // "downloading", "extracting", "done", "error"
  std::optional<std::string> message;

  platform::Json to_json() const;
};

// Decides when a "downloading" event is due: after more than kProgressStep bytes since the
// last one, and when the declared total is reached.
class ProgressThrottle {
 public:
  explicit ProgressThrottle(std::uint64_t total) : total_(total) {}
  // Counts a received chunk; true when an event is due now.
  bool advance(std::uint64_t chunk);
  std::uint64_t received() const { return received_; }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t total_;
  std::uint64_t received_ = 0;
  std::uint64_t last_reported_ = 0;
};

void emit_progress(platform::App& app, std::string_view language, std::uint64_t bytes_downloaded,
                   std::uint64_t bytes_total, std::string_view stage,
                   std::optional<std::string> message = std::nullopt);

// The body of "asr_download_model". One run per model at a time, in this process and in any
// other using the same store: a second one is refused. A run that fails leaves no partial
// archive and no staging folder behind.
Result<void> download_model_task(platform::App& app, std::string_view language);

// Removes what a run that ended abruptly (killed, power lost) left in the model store: the
// partial archive, the staging folder, a half-written voice-activity model. Nothing is
// touched while a download runs. Called once at start; quick when there is nothing to remove.
void remove_download_leftovers(platform::App& app);

}  // namespace qv::asr
