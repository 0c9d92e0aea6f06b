/*
 * Pins the hand-declared C structs to the one library version they describe, at compile time by
 * size and offset, and at run time by comparing the version string of the loaded library.
 */
#include "asr/sherpa.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstring>

namespace qv::asr {

// The layouts of version 1.13.8 on x86-64.
static_assert(sizeof(SherpaOnnxOfflineModelConfig) == 504);
// Offsets of late fields catch a member added, dropped or resized anywhere before them.
static_assert(offsetof(SherpaOnnxOfflineModelConfig, tokens) == 96);
static_assert(offsetof(SherpaOnnxOfflineModelConfig, cohere_transcribe) == 472);
static_assert(offsetof(SherpaOnnxOfflineRecognizerConfig, lm_config) == 512);
static_assert(offsetof(SherpaOnnxOfflineRecognizerConfig, hr) == 584);
static_assert(sizeof(SherpaOnnxOfflineRecognizerConfig) == 608);
static_assert(sizeof(SherpaOnnxVadModelConfig) == 88);
static_assert(offsetof(SherpaOnnxVadModelConfig, ten_vad) == 56);
static_assert(sizeof(SherpaOnnxSpeechSegment) == 24);

// The static runs the load and comparison once, even with concurrent first callers. A failure is
// kept too, so later calls return the same error without another try.
Result<void> check_sherpa_version() {
  static const Result<void> checked = []() -> Result<void> {
    if (auto loaded = load_sherpa(); !loaded) return loaded;
    auto version = sherpa_call([] { return SherpaOnnxGetVersionStr(); });
    if (!version) return std::move(version).error().context("read sherpa-onnx version");
    const char* v = *version;
    if (v == nullptr || std::strcmp(v, kSherpaVersion) != 0)
      return Error(fmt::format("sherpa-onnx {} loaded, {} required", v ? v : "(unknown)", kSherpaVersion));
    return {};
  }();
  return checked;
}

}  // namespace qv::asr
