// System audio: the screen-capture stream's audio output, and the search for a
// loopback input device where that stream has no audio.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/mod.hpp"
#include "platform/audio.hpp"
#include "util/channel.hpp"

namespace qv::audio {

inline constexpr const char* kMacLogTarget = "quorvenith_desktop_lib::audio::macos";

// The name of the first input device whose name holds a loopback driver's name.
Result<std::string> find_virtual_loopback_device(platform::App& app);

// Turns each audio sample buffer into one interleaved stereo block on the queue.
class AudioHandler final : public platform::StreamOutput {
 public:
  explicit AudioHandler(Sender<std::vector<float>> queue) : queue_(std::move(queue)) {}
  void did_output_sample_buffer(const platform::SampleBuffer& buffer, platform::StreamOutputType type) override;

 private:
  Sender<std::vector<float>> queue_;
};

class MacAudioStream final : public AudioStream {
 public:
  MacAudioStream(std::unique_ptr<platform::CaptureStream> stream, std::shared_ptr<std::atomic<bool>> stop_flag,
                 std::thread worker);
  ~MacAudioStream() override;
  Result<void> stop() override;

 private:
  std::unique_ptr<platform::CaptureStream> stream_;
  std::shared_ptr<std::atomic<bool>> stop_flag_;
  std::optional<std::thread> worker_;
};

Result<std::unique_ptr<AudioStream>> start_sck_audio_stream(const std::shared_ptr<platform::App>& app,
                                                            const std::shared_ptr<AppState>& state);

void run_system_audio_worker(Receiver<std::vector<float>> queue, std::shared_ptr<platform::App> app,
                             std::shared_ptr<AppState> state, std::shared_ptr<std::atomic<bool>> stop_flag);

}  // namespace qv::audio
