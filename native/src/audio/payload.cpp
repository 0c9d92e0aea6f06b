/*
 * Turns a block of float samples into base64 text and lays it out, with its rate and length, as a
 * JSON object.
 */
#include "audio/payload.hpp"

#include <bit>
#include <cstring>
#include <string>

#include "audio/convert.hpp"
#include "util/base64.hpp"

namespace qv::audio {

AudioPcmPayload make_payload(std::span<const float> block) {
  static_assert(sizeof(float) == 4);
  std::string bytes(block.size() * 4, '\0');
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes.data(), block.data(), bytes.size());
  } else {
    // Other hosts write each float's bits lowest byte first: 1.0f, bits 0x3F800000, becomes 00 00
    // 80 3F, the same bytes the memcpy above yields.
    for (std::size_t i = 0; i < block.size(); ++i) {
      const auto v = std::bit_cast<std::uint32_t>(block[i]);
      for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<char>(v >> (8 * b));
    }
  }
  return {kOutputRate, block.size(), base64::encode(bytes)};
}

platform::Json to_json(const AudioPcmPayload& payload) {
  platform::Json j;
  j["sample_rate"] = payload.sample_rate;
  j["samples"] = payload.samples;
  j["data_b64"] = payload.data_b64;
  return j;
}

}  // namespace qv::audio
