// Archives for download tests, built at test time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hpp"

namespace qv::testing {

struct TarEntry {
  enum class Kind { File, Directory, Symlink, Hardlink, Fifo, CharDevice };
  std::string path;
  std::string content;  // File: the data; Symlink, Hardlink: the target
  Kind kind = Kind::File;
  long mtime = 1'600'000'000;
  std::optional<unsigned> perm;  // the kind's usual mode when none (0644 files, 0755 folders)
};

// A ustar archive in 512-byte blocks, with its end-of-archive marker.
std::string make_tar(const std::vector<TarEntry>& entries);
// `tar` with the size field of the entry whose header starts at `header` claiming `size` bytes.
std::string with_claimed_size(std::string tar, std::size_t header, std::uint64_t size);
std::string bzip2(std::string_view data);
// The English model's archive as the download server offers it.
std::string model_archive(const std::string& model_bytes = "onnx bytes");
// Deterministic bytes that bzip2 cannot shrink.
std::string noise(std::size_t size, unsigned seed = 1);
// Deterministic text that bzip2 shrinks about tenfold, quickly (no runs of zeros).
std::string pattern(std::size_t size);

}  // namespace qv::testing
