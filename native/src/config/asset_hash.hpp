// Seeded FNV-1a, shared by the asset embedder and the lookup.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::config {

constexpr std::uint32_t asset_hash(std::uint32_t seed, std::string_view key) {
  std::uint32_t h = 2166136261u ^ (seed * 16777619u);
  for (char c : key) {
    h ^= static_cast<std::uint8_t>(c);
    h *= 16777619u;
  }
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  return h;
}

}  // namespace qv::config
