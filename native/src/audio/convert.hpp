// From captured samples to 16 kHz mono blocks: sample-format conversion, mixing to
// mono, and the chunked resampling that hands every finished block on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "audio/resampler.hpp"
#include "util/result.hpp"

namespace qv::audio {

inline constexpr std::uint32_t kOutputRate = 16000;

float i16_to_f32(std::int16_t s);
float u16_to_f32(std::uint16_t s);

// (left + right) * 0.5 for each complete pair.
std::vector<float> mix_stereo(std::span<const float> interleaved);
// The mean of each complete frame of `channels` samples; one channel passes unchanged.
std::vector<float> mix_channels(std::span<const float> interleaved, std::size_t channels);

// Collects mono samples and resamples them in chunks of N input frames.
class BlockConversion {
 public:
  using Sink = std::function<void(std::span<const float> block)>;

  // Fails with "create resampler".
  static Result<BlockConversion> create(std::size_t chunk_frames, double ratio, std::size_t capacity, Sink sink);
  // For an input device at `rate`: chunks of rate / 10 frames, ratio 16000 / rate,
  // room for four chunks.
  static Result<BlockConversion> for_rate(std::uint32_t rate, Sink sink);

  // Hands every block that becomes complete to the sink, in order; fails with
  // "resample" (the chunk is lost).
  Result<void> append(std::span<const float> mono);

  std::size_t held_back() const { return buffer_.size(); }
  std::size_t chunk_frames() const { return resampler_.chunk_size(); }

 private:
  BlockConversion(SincResampler resampler, std::size_t capacity, Sink sink);

  SincResampler resampler_;
  std::vector<float> buffer_;
  std::vector<float> block_;
  Sink sink_;
};

}  // namespace qv::audio
