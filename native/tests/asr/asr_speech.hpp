// Speech test data made by make_fixtures.sh, and a started pipeline fed like audio capture.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "asr/pipeline.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr::testing {

inline const fs::path kFixtures = QV_ASR_FIXTURE_DIR;
inline constexpr std::size_t kBlock = 1600;

// Raw 16 kHz mono float samples of a fixture file.
inline std::vector<float> samples_of(const std::string& file) {
  std::ifstream in(kFixtures / file, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// An espeak-ng phrase (1, 2 or 3).
inline std::vector<float> phrase(int n) { return samples_of("phrase" + std::to_string(n) + ".f32"); }

// Over a minute of speech without a pause.
inline std::vector<float> long_speech() { return samples_of("long.f32"); }

// Low deterministic noise, as a quiet room gives.
inline std::vector<float> quiet(double seconds) {
  std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
  std::uint32_t x = 12345;
  for (auto& s : out) {
    x = x * 1664525u + 1013904223u;
    s = (static_cast<float>(x >> 8) / 16777216.0F - 0.5F) * 0.002F;
  }
  return out;
}

inline void append(std::vector<float>& to, const std::vector<float>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Installs the fixture model and the voice-activity model in the harness's store.
inline void install_fixture_models(const AsrHarness& h) {
  fs::create_directories(h.model_dir());
  fs::copy_file(kFixtures / "model" / "model.int8.onnx", h.model_dir() / "model.int8.onnx");
  fs::copy_file(kFixtures / "model" / "tokens.txt", h.model_dir() / "tokens.txt");
  fs::copy_file(QV_SILERO_VAD_FIXTURE, h.store() / "silero_vad.onnx");
}

// Waits until the running pipeline holds at most `most` queued blocks.
inline bool wait_pending_at_most(AsrState& state, std::size_t most,
                                 std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      std::lock_guard lock(state.pipeline->mutex);
      if (!state.pipeline->handle || state.pipeline->handle->feed_tx.pending() <= most) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

// Feeds 100 ms blocks as capture does, never more than the worker has room for.
inline bool feed_audio(AsrState& state, const std::vector<float>& audio) {
  for (std::size_t at = 0; at < audio.size(); at += kBlock) {
    if (!wait_pending_at_most(state, kFeedCapacity - 1)) return false;
    feed_pipeline(state, std::span<const float>(audio).subspan(at, std::min(kBlock, audio.size() - at)));
  }
  return true;
}

}  // namespace qv::asr::testing
