// The tool's output file.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace qv::screencapture {

// Puts the bytes at `path` as a new file that only the user can read, whole or not at all.
// Nothing already at `path`, a link included, is replaced or written through, and a tool killed
// on the way leaves nothing behind (where the file system has unnamed files).
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::screencapture
