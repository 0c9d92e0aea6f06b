// Unpacking of a .tar.bz2 model archive into the model store.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace qv::asr {

inline constexpr std::size_t kArchiveReadBuffer = 8192;

// Decompresses the first bzip2 stream of `archive` and unpacks the tar inside it under
// `destination`. Entries that would land outside `destination` fail the whole unpacking.
// Failures: "open {archive}", "unpack to {destination}".
Result<void> extract_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace qv::asr
