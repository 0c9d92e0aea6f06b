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
// are accepted; their owner may always read and change them, whatever modes the archive
// gives. Everything is unpacked into a staging directory first; any failed write, header or
// finish fails the whole unpacking. The folder is synced to the disk and moved into place,
// replacing an existing one, only once the whole archive unpacked. The staging directory is
// removed whatever the outcome (one left by an interrupted run is cleared first).
// Failures: "open {archive}", "unpack to {destination}" (with e.g. "write {entry}: Write
// failed: No space left on device" beneath).
Result<void> extract_tar_bz2(const std::filesystem::path& archive, const std::filesystem::path& destination,
                             const std::string& folder, const UnpackLimits& limits = {});

// Where `extract_tar_bz2` stages the folder before moving it into `destination`.
std::filesystem::path staging_dir(const std::filesystem::path& destination, const std::string& folder);

// Removes what an interrupted `extract_tar_bz2` left in its staging directory. When the run
// ended after moving the installed folder aside but before moving the new one in, the
// installed folder is put back first. A missing staging directory is success.
Result<void> clear_staging(const std::filesystem::path& destination, const std::string& folder);

}  // namespace qv::asr
