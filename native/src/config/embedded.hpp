// The embedded web page: Brotli-compressed files in a perfect-hash table (generated at build).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::config::embedded {

struct File {
  const char* path;
  const unsigned char* data;  // Brotli stream
  std::size_t size;
  std::size_t original_size;
};

extern const std::uint32_t kBucketCount;
extern const std::uint32_t kDisplacements[];  // one per bucket
extern const std::size_t kFileCount;
extern const File kFiles[];  // slot order
extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

}  // namespace qv::config::embedded
