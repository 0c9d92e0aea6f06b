// Capture control: the running capture stream, the slot that holds it, and the
// forwarding of finished 16 kHz blocks.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "util/result.hpp"

namespace qv {
struct AppState;
}

namespace qv::audio {

inline constexpr const char* kLogTarget = "quorvenith_desktop_lib::audio";

enum class AudioSource { System = 0, Mic = 1 };

// "System" or "Mic".
std::string_view log_form(AudioSource source);

// Absent means System; otherwise the ASCII-lower-cased text picks the source.
Result<AudioSource> parse_source(const std::optional<std::string>& text);

// A running capture. Destroying a stream stops it.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Stops the capture and waits for its worker; a repeated call only logs.
  virtual Result<void> stop() = 0;
};

// At most one running capture, behind its own lock.
struct AudioSlot {
  std::mutex mutex;
  std::unique_ptr<AudioStream> stream;
};

// The command bodies. Both hold the slot's lock for their whole run.
Result<void> start_audio_capture(const std::shared_ptr<platform::App>& app,
                                 const std::shared_ptr<AppState>& state,
                                 const std::optional<std::string>& source);
Result<void> stop_audio_capture(AppState& state);

// System audio by the running system's major version: loopback device up to 12,
// the screen-capture stream from 13 on.
Result<std::unique_ptr<AudioStream>> start_system_audio(const std::shared_ptr<platform::App>& app,
                                                        const std::shared_ptr<AppState>& state);

// Hands one finished block on; never fails towards the caller. Called only by
// capture workers.
void forward_samples(platform::App& app, AppState& state, std::span<const float> samples);

}  // namespace qv::audio
