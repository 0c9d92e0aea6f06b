// The "audio-pcm" event payload: a block as base64 of little-endian 32-bit floats.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/shell.hpp"

namespace qv::audio {

inline constexpr const char* kAudioPcmEvent = "audio-pcm";

struct AudioPcmPayload {
  std::uint32_t sample_rate = 16000;
  std::uint64_t samples = 0;
  std::string data_b64;
};

AudioPcmPayload make_payload(std::span<const float> block);
platform::Json to_json(const AudioPcmPayload& payload);

}  // namespace qv::audio
