/*
 * Starts and stops the one audio capture an AppState can hold, and passes finished blocks on.
 * Starting picks the microphone or the system audio path and stores the resulting stream in the
 * shared slot; stopping takes it out again. Both run entirely under the slot's mutex, so they
 * cannot overlap. The capture workers later call forward_samples from their own threads.
 */
#include "audio/mod.hpp"

#include "asr/pipeline.hpp"

#include <fmt/format.h>

#include "audio/macos.hpp"
#include "audio/mic.hpp"
#include "audio/payload.hpp"
#include "lib/app_state.hpp"
#include "lib/log.hpp"
#include "platform/system.hpp"

namespace qv::audio {

std::string_view log_form(AudioSource source) { return source == AudioSource::Mic ? "Mic" : "System"; }

// Missing text means system audio. Case is ignored for ASCII letters, so "MIC" is accepted, and an
// unknown source appears lower-cased in the error.
Result<AudioSource> parse_source(const std::optional<std::string>& text) {
  if (!text) return AudioSource::System;
  std::string lower = *text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "sys" || lower == "system" || lower == "screen") return AudioSource::System;
  if (lower == "mic" || lower == "microphone") return AudioSource::Mic;
  return Error(fmt::format("unknown audio source: {}", lower));
}

Result<void> start_audio_capture(const std::shared_ptr<platform::App>& app, const std::shared_ptr<AppState>& state,
                                 const std::optional<std::string>& source_text) {
  auto source = parse_source(source_text);
  if (!source) return std::move(source).error();

  auto& slot = *state->audio;
  std::lock_guard lock(slot.mutex);
  auto log = log::get(kLogTarget);
  // A second start succeeds without change, even if it names the other source.
  if (slot.stream) {
    log->info("[audio] start called but stream already running");
    return {};
  }
  log->info("[audio] starting source={}", log_form(*source));
  auto stream = *source == AudioSource::Mic ? start_mic_stream(app, state, std::nullopt)
                                            : start_system_audio(app, state);
  if (!stream) return std::move(stream).error();
  slot.stream = std::move(stream).value();
  return {};
}

Result<void> stop_audio_capture(AppState& state) {
  auto& slot = *state.audio;
  std::lock_guard lock(slot.mutex);
  auto stream = std::move(slot.stream);
  if (!stream) return {};
  // This joins the worker while the mutex is held, so nothing the worker calls may wait for that
  // mutex.
  auto stopped = stream->stop();
  stream.reset();
  return stopped;
}

Result<std::unique_ptr<AudioStream>> start_system_audio(const std::shared_ptr<platform::App>& app,
                                                        const std::shared_ptr<AppState>& state) {
  // Without system information the screen-capture path is taken.
  const auto system = app->state<platform::SystemInfo>();
  const int major = system ? system->os_version().major : 13;
  // Major version 12 and below records a loopback device through the microphone code; 13 and up
  // uses ScreenCaptureKit.
  if (major <= 12) {
    auto device = find_virtual_loopback_device(*app);
    if (!device) return std::move(device).error();
    return start_mic_stream(app, state, std::move(device).value());
  }
  return start_sck_audio_stream(app, state);
}

void forward_samples(platform::App& app, AppState& state, std::span<const float> samples) {
  // The pipeline gets the block before the page sees it.
  asr::feed_pipeline(*state.asr, samples);
  // A failed emit is only logged, so capture goes on without the page.
  auto emitted = app.emit(kAudioPcmEvent, to_json(make_payload(samples)));
  if (!emitted) log::get(kLogTarget)->warn("[audio] emit audio-pcm failed: {}", emitted.error().message());
}

}  // namespace qv::audio
