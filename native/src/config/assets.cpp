/*
 * Serves the embedded web files by path. A path is hashed to a single table slot, the file there
 * is decompressed in full, and a media type is chosen from the path's ending. A file that fails to
 * decompress counts as not found, so page requests move on to their next fallback.
 */
#include "config/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

#include "config/asset_hash.hpp"
#include "config/embedded.hpp"

namespace qv::config {

namespace {

// The first hash picks a bucket, whose displacement seeds the second hash, which gives the slot;
// the table must therefore be built with the same asset_hash.
const embedded::File* lookup(std::string_view path) {
  if (embedded::kFileCount == 0) return nullptr;
  auto bucket = asset_hash(0, path) % embedded::kBucketCount;
  auto slot = asset_hash(embedded::kDisplacements[bucket], path) % embedded::kFileCount;
  const auto& file = embedded::kFiles[slot];
  // An unknown path also lands on some slot, so the stored path decides.
  return path == file.path ? &file : nullptr;
}

std::optional<std::string> decompress(const embedded::File& file) {
  std::string out(file.original_size, '\0');
  std::size_t size = out.size();
  // size goes in as the buffer's capacity and comes back as the bytes written; a shorter result is
  // rejected too.
  if (BrotliDecoderDecompress(file.size, file.data, &size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.original_size)
    return std::nullopt;
  return out;
}

}  // namespace

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // The dot is part of each ending, so "/a.mjs" does not match ".js".
  for (auto [ext, type] : kTypes)
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) return std::string(type);
  return "application/octet-stream";
}

std::optional<platform::Asset> find_asset(std::string_view path) {
  const auto* file = lookup(path);
  if (file == nullptr) return std::nullopt;
  auto body = decompress(*file);
  if (!body) return std::nullopt;
  return platform::Asset{std::move(*body), mime_type_for(path)};
}

std::optional<platform::Asset> resolve_asset(std::string_view path) {
  if (auto a = find_asset(path)) return a;
  // "/docs/" becomes "/docs", then "/docs/index.html"; "/" becomes empty and gives "/index.html".
  std::string dir(path);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (auto a = find_asset(dir + "/index.html")) return a;
  return find_asset("/index.html");
}

}  // namespace qv::config
