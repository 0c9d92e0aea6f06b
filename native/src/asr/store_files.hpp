// Removing and syncing trees in the model store, whatever modes an archive gave their folders.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace qv::asr {

// Removes `path` and everything below it; links are removed, never followed. Folders are made
// readable, writable and searchable by their owner before they are emptied, so that a folder
// an archive made read-only (0555, 0000) cannot keep the tree in place. A missing path is
// success. Failure: "remove {path}: {cause}" naming the first entry that stayed.
Result<void> remove_tree(const std::filesystem::path& path);

// Flushes every regular file and folder below `dir`, and `dir` itself, to the disk: a write
// that the system could not carry out (EIO, ENOSPC on a delayed allocation) is reported here
// rather than found later in a model that counts as installed. Failure: "sync {path}: {cause}".
Result<void> sync_tree(const std::filesystem::path& dir);

}  // namespace qv::asr
