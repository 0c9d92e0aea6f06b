#include "audio/payload.hpp"

#include <bit>
#include <cstring>
#include <vector>

#include "audio/convert.hpp"

namespace qv::audio {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

AudioPcmPayload make_payload(std::span<const float> block) {
  static_assert(sizeof(float) == 4);
  std::vector<std::uint8_t> bytes(block.size() * 4);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), block.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto v = std::bit_cast<std::uint32_t>(block[i]);
      for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
  return {kOutputRate, block.size(), base64_encode(bytes)};
}

platform::Json to_json(const AudioPcmPayload& payload) {
  platform::Json j;
  j["sample_rate"] = payload.sample_rate;
  j["samples"] = payload.samples;
  j["data_b64"] = payload.data_b64;
  return j;
}

}  // namespace qv::audio
