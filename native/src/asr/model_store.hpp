// Where the speech models live on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace qv::asr {

inline constexpr const char* kStoreDir = "asr-models";
inline constexpr const char* kEnModelDir = "sherpa-onnx-nemo-parakeet_tdt_ctc_110m-en-36000-int8";
inline constexpr const char* kVadFile = "silero_vad.onnx";

// "en" for any text starting with "en" in any case; none otherwise.
std::optional<std::string> normalize_lang(std::string_view language);
Result<std::filesystem::path> model_path(platform::App& app, std::string_view key);
Result<std::filesystem::path> silero_vad_path(platform::App& app);
bool is_model_downloaded(platform::App& app, std::string_view key);
// Bytes inside a directory (links inside are not followed); 0 when unreadable.
std::uint64_t dir_size(const std::filesystem::path& dir);

}  // namespace qv::asr
