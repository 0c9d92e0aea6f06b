// Unpacking of a .tar.bz2 model archive into the model store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace qv::asr {

inline constexpr std::size_t kArchiveReadBuffer = 8192;

// What one archive may unpack to: the English model is about 130 MB in a handful of files.
struct UnpackLimits {
  std::uint64_t max_bytes = std::uint64_t{512} << 20;
  std::uint64_t max_entries = 1000;
};

// Decompresses the first bzip2 stream of `archive` and unpacks the folder `folder` from the
// tar inside it to `destination`/`folder`. Only regular files and directories under `folder`
// are accepted. Everything is unpacked into a staging directory first and the folder is moved
// into place, replacing an existing one, only once the whole archive unpacked; a staging
// directory left by an interrupted run is removed first.
// Failures: "open {archive}", "unpack to {destination}".
Result<void> extract_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             const std::string& folder, const UnpackLimits& limits = {});

// Where `extract_tar_bz2` stages the folder before moving it into `destination`.
std::filesystem::path staging_dir(const std::filesystem::path& destination, const std::string& folder);

}  // namespace qv::asr
