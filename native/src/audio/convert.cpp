/*
 * Turns device samples into mono floats and cuts them into fixed chunks for the resampler.
 * Captured blocks have arbitrary lengths, so BlockConversion keeps the remainder of one append in
 * `buffer_` and puts the next samples behind it. Each resampled block goes to the sink on the
 * caller's thread, inside append.
 */
#include "audio/convert.hpp"

#include <algorithm>

namespace qv::audio {

namespace {
constexpr double kMaxRatioRelative = 2.0;
}

float i16_to_f32(std::int16_t s) { return static_cast<float>(s) / 32767.0f; }

// The factor is 1/32768: 0 gives -1, the midpoint 32768 gives 0.
float u16_to_f32(std::uint16_t s) { return (static_cast<float>(s) + -32768.0f) * 0.000030517578125f; }

std::vector<float> mix_stereo(std::span<const float> interleaved) {
  std::vector<float> mono(interleaved.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) * 0.5f;
  return mono;
}

std::vector<float> mix_channels(std::span<const float> interleaved, std::size_t channels) {
  // Also takes a channel count of 0, which would otherwise divide by zero below.
  if (channels <= 1) return {interleaved.begin(), interleaved.end()};
  std::vector<float> mono(interleaved.size() / channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += interleaved[i * channels + c];
    mono[i] = sum / static_cast<float>(channels);
  }
  return mono;
}

BlockConversion::BlockConversion(SincResampler resampler, std::size_t capacity, Sink sink)
    : resampler_(std::move(resampler)), sink_(std::move(sink)) {
  buffer_.reserve(capacity);
}

Result<BlockConversion> BlockConversion::create(std::size_t chunk_frames, double ratio, std::size_t capacity,
                                                Sink sink) {
  auto resampler = SincResampler::create(ratio, kMaxRatioRelative, chunk_frames);
  if (!resampler) return std::move(resampler).error().context("create resampler");
  return BlockConversion(std::move(resampler).value(), capacity, std::move(sink));
}

// A rate of 44100 gives chunks of 4410 frames, a ratio of about 0.363 and room for 17640 samples.
Result<BlockConversion> BlockConversion::for_rate(std::uint32_t rate, Sink sink) {
  const std::size_t chunk = rate / 10;
  return create(chunk, static_cast<double>(kOutputRate) / rate, 4 * chunk, std::move(sink));
}

Result<void> BlockConversion::append(std::span<const float> mono) {
  buffer_.insert(buffer_.end(), mono.begin(), mono.end());
  const std::size_t n = resampler_.chunk_size();
  std::size_t taken = 0;
  Result<void> outcome;
  while (buffer_.size() - taken >= n) {
    auto chunk = std::span<const float>(buffer_).subspan(taken, n);
    taken += n;
    if (auto r = resampler_.process(chunk, block_); !r) {
      outcome = std::move(r).error().context("resample");
      break;
    }
    // `block_` is reused for the next chunk, so the sink must copy what it wants to keep.
    sink_(block_);
  }
  // One erase after the loop, also after a failure. With chunks of 4800, 4000 held samples plus
  // 1024 new ones leave 224.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(taken));
  return outcome;
}

}  // namespace qv::audio
