// Capture from an audio input device: the default microphone, or a loopback
// device that carries the system audio.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/mod.hpp"
#include "util/channel.hpp"

namespace qv::audio {

inline constexpr const char* kMicLogTarget = "quorvenith_desktop_lib::audio::mic";
inline constexpr std::chrono::milliseconds kMicInitTimeout{5000};

struct MicReady {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};
using MicReport = Result<MicReady>;

class MicAudioStream final : public AudioStream {
 public:
  MicAudioStream(std::shared_ptr<std::atomic<bool>> stop_flag, std::thread worker);
  ~MicAudioStream() override;
  Result<void> stop() override;

 private:
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::optional<std::thread> worker_;
};

// Starts the worker and waits up to `timeout` for its ready report.
Result<std::unique_ptr<AudioStream>> start_mic_stream(const std::shared_ptr<platform::App>& app,
                                                      const std::shared_ptr<AppState>& state,
                                                      std::optional<std::string> device_name,
                                                      std::chrono::milliseconds timeout = kMicInitTimeout);

void run_mic_worker(std::shared_ptr<platform::App> app, std::shared_ptr<AppState> state,
                    std::optional<std::string> device_name, Sender<MicReport> ready,
                    std::shared_ptr<std::atomic<bool>> stop_flag);

}  // namespace qv::audio
