// Archives and files for download tests, built at test time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

struct TarEntry {
  enum class Kind { File, Directory, Symlink, Hardlink, Fifo, CharDevice };
  std::string path;
  std::string content;  // File: the data; Symlink, Hardlink: the target
  Kind kind = Kind::File;
  long mtime = 1'600'000'000;
};

// A ustar archive in 512-byte blocks, with its end-of-archive marker.
std::string make_tar(const std::vector<TarEntry>& entries);
// `tar` with the size field of the entry whose header starts at `header` claiming `size` bytes.
std::string with_claimed_size(std::string tar, std::size_t header, std::uint64_t size);
std::string bzip2(std::string_view data);
// Deterministic bytes that bzip2 cannot shrink.
std::string noise(std::size_t size, unsigned seed = 1);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view data);

// A fresh directory under the temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qv::testing
