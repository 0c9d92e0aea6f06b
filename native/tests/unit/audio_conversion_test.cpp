/*
 * Checks the path from device samples to 16 kHz mono blocks: integers become floats, interleaved
 * frames are averaged to one channel, and fixed chunks pass through a resampler into a sink. The
 * block tests feed a slow sine into a BlockConversion whose sink fills a Recorder, so block sizes,
 * their order and the held-back count can be read right after an append.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/convert.hpp"

namespace qv::audio {
namespace {

TEST(SampleFormats, ExactValues) {
  EXPECT_EQ(i16_to_f32(32767), 1.0f);
  // Signed samples are divided by 32767, so full scale is exactly 1 and the lowest value lands
  // just below -1, unclamped.
  EXPECT_EQ(i16_to_f32(-32768), -32768.0f / 32767.0f);
  EXPECT_NEAR(i16_to_f32(-32768), -1.0000305f, 1e-7);
  EXPECT_EQ(i16_to_f32(0), 0.0f);
  // Unsigned samples are centred on 32768: (0 - 32768) / 32768 is -1, while 65535 stops just short
  // of 1.
  EXPECT_EQ(u16_to_f32(0), -1.0f);
  EXPECT_EQ(u16_to_f32(32768), 0.0f);
  EXPECT_EQ(u16_to_f32(65535), 32767.0f / 32768.0f);
  EXPECT_NEAR(u16_to_f32(65535), 0.9999695f, 1e-7);
}

TEST(Mixing, PairsFramesAndLeftovers) {
  // (0.2 + 0.6) / 2 is 0.4 and (-1 + 1) / 2 is 0; the fifth sample is half a frame and is dropped.
  EXPECT_EQ(mix_stereo(std::vector<float>{0.2f, 0.6f, -1.0f, 1.0f, 0.7f}), (std::vector<float>{0.4f, 0.0f}));
  EXPECT_TRUE(mix_stereo(std::vector<float>{0.5f}).empty());
  EXPECT_EQ(mix_channels(std::vector<float>{0.1f, 0.2f, 0.3f}, 1), (std::vector<float>{0.1f, 0.2f, 0.3f}));
  // (0.5 + 0.25 + 0.75) / 3 is 0.5 and (0 + 0 + 0.75) / 3 is 0.25; the seventh sample is left
  // over.
  EXPECT_EQ(mix_channels(std::vector<float>{0.5f, 0.25f, 0.75f, 0.0f, 0.0f, 0.75f, 1.0f}, 3),
            (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(mix_channels(std::vector<float>{1.0f, 0.0f, 0.5f}, 2), (std::vector<float>{0.5f}));
}

struct Recorder {
  std::vector<std::vector<float>> blocks;
  // The sink captures this Recorder by address, so it must outlive the conversion; samples are
  // copied out of the span.
  BlockConversion::Sink sink() {
    return [this](std::span<const float> b) { blocks.emplace_back(b.begin(), b.end()); };
  }
};

std::vector<float> ramp(std::size_t n, float from = 0) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = std::sin(0.01f * (from + static_cast<float>(i)));
  return v;
}

TEST(BlockConversion, ForwardsOnlyWholeChunks) {
  Recorder rec;
  auto conv = BlockConversion::create(4800, 1.0 / 3.0, 19200, rec.sink()).value();
  ASSERT_TRUE(conv.append(ramp(4799)).ok());
  EXPECT_TRUE(rec.blocks.empty());
  EXPECT_EQ(conv.held_back(), 4799u);
  ASSERT_TRUE(conv.append(ramp(1, 4799)).ok());
  ASSERT_EQ(rec.blocks.size(), 1u);
  EXPECT_EQ(rec.blocks[0].size(), 1600u);
  EXPECT_EQ(conv.held_back(), 0u);
}

TEST(BlockConversion, SplitAppendsGiveTheSameBlocksAsOneAppend) {
  const auto input = ramp(3 * 4800 + 100);
  Recorder whole, pieces;
  auto a = BlockConversion::create(4800, 1.0 / 3.0, 19200, whole.sink()).value();
  auto b = BlockConversion::create(4800, 1.0 / 3.0, 19200, pieces.sink()).value();
  ASSERT_TRUE(a.append(input).ok());
  // Three blocks, in order, before the append returned; 100 samples wait.
  ASSERT_EQ(whole.blocks.size(), 3u);
  EXPECT_EQ(a.held_back(), 100u);
  // 333 does not divide 4800, so chunk borders fall inside appends; the last piece has only 181
  // samples.
  for (std::size_t off = 0; off < input.size(); off += 333)
    ASSERT_TRUE(b.append(std::span<const float>(input).subspan(off, std::min<std::size_t>(333, input.size() - off))).ok());
  EXPECT_EQ(pieces.blocks, whole.blocks);
}

TEST(BlockConversion, InputDeviceRates) {
  struct Case {
    std::uint32_t rate;
    std::size_t chunk;
  };
  for (const auto& c : std::vector<Case>{{48000, 4800}, {44100, 4410}, {16000, 1600}}) {
    Recorder rec;
    auto conv = BlockConversion::for_rate(c.rate, rec.sink()).value();
    EXPECT_EQ(conv.chunk_frames(), c.chunk);
    ASSERT_TRUE(conv.append(ramp(c.chunk * 2)).ok());
    ASSERT_EQ(rec.blocks.size(), 2u) << c.rate;
    EXPECT_NEAR(static_cast<double>(rec.blocks[0].size() + rec.blocks[1].size()), 3200, 1) << c.rate;
  }
}

}  // namespace
}  // namespace qv::audio
