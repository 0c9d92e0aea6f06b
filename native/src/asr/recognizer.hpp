// The offline recogniser, the voice-activity detector and the decoding of one segment.
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "asr/mod.hpp"
#include "asr/sherpa.hpp"
#include "util/result.hpp"

namespace qv::asr {

inline constexpr int kSampleRate = 16000;
inline constexpr int kVadWindow = 512;

// min(8, max(2, P / 2)) with P the online processors (below 2 or unknown: 1).
int decoding_threads(long online_processors);

// Loads the NeMo CTC model of the directory; errors carry "build recognizer for {key}".
Result<std::shared_ptr<OfflineRecognizer>> build_recognizer(std::string_view key,
                                                            const std::filesystem::path& model_dir,
                                                            int threads);

// A detector on the cached voice-activity model path.
Result<VoiceActivityDetector> create_vad(RecognizerCache& cache);

// The recognised text of one segment of 16 kHz samples, untrimmed; empty when the
// result cannot be read or the segment is too short to decode.
std::string decode_segment(const OfflineRecognizer& recognizer, std::span<const float> samples);

}  // namespace qv::asr
