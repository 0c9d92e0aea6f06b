#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "audio/convert.hpp"
#include "audio/resampler.hpp"

namespace qv::audio {
namespace {

std::vector<float> tone(double freq, double rate, std::size_t frames) {
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    out[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return out;
}

// Amplitude of the component at `freq` (projection on sine and cosine).
double amplitude(const std::vector<float>& x, double freq, double rate) {
  double s = 0, c = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * freq * static_cast<double>(i) / rate;
    s += x[i] * std::sin(w);
    c += x[i] * std::cos(w);
  }
  return 2 * std::hypot(s, c) / static_cast<double>(x.size());
}

// Runs a whole signal through chunk-sized calls; returns all output.
std::vector<float> run(SincResampler& r, const std::vector<float>& input, std::vector<std::size_t>* sizes = nullptr) {
  std::vector<float> all, block;
  for (std::size_t off = 0; off + r.chunk_size() <= input.size(); off += r.chunk_size()) {
    EXPECT_TRUE(r.process(std::span<const float>(input).subspan(off, r.chunk_size()), block).ok());
    if (sizes != nullptr) sizes->push_back(block.size());
    all.insert(all.end(), block.begin(), block.end());
  }
  return all;
}

TEST(SincResampler, FrequencyResponseTo16k) {
  struct Case {
    double in_rate;
    double freq;
    double min_db, max_db;
  };
  // Measured after the run-in, on one second of output. The cut-off sits at 7.6 kHz
  // (half amplitude); a 256-tap kernel with a squared Blackman-Harris window rolls
  // off over about 1 kHz around it.
  const std::vector<Case> cases = {
      {48000, 1000, -0.05, 0.05},  // pass band
      {48000, 7000, -0.5, 0.05},
      {48000, 7600, -6.5, -5.5},   // the cut-off
      {48000, 7900, -18, -15},     // just below the output's Nyquist
      {44100, 1000, -0.05, 0.05},
      {44100, 7600, -6.5, -5.5},
  };
  for (const auto& c : cases) {
    const auto chunk = static_cast<std::size_t>(c.in_rate / 10);
    auto r = SincResampler::create(16000 / c.in_rate, 2.0, chunk).value();
    auto out = run(r, tone(c.freq, c.in_rate, static_cast<std::size_t>(c.in_rate * 1.2)));
    std::vector<float> steady(out.begin() + 1600, out.begin() + 1600 + 16000);
    const double db = 20 * std::log10(amplitude(steady, c.freq, 16000) / 0.5);
    EXPECT_GE(db, c.min_db) << c.in_rate << " Hz in, tone " << c.freq;
    EXPECT_LE(db, c.max_db) << c.in_rate << " Hz in, tone " << c.freq;
  }
}

TEST(SincResampler, TonesAboveOutputNyquistDoNotAlias) {
  // Each tone would fold onto 16000 - f (or f - 16000) in the output.
  for (double f : {9000.0, 12000.0, 20000.0}) {
    auto r = SincResampler::create(1.0 / 3.0, 2.0, 4800).value();
    auto out = run(r, tone(f, 48000, 48000 * 12 / 10));
    std::vector<float> steady(out.begin() + 1600, out.begin() + 1600 + 16000);
    const double alias = std::abs(16000 - f);
    EXPECT_LT(20 * std::log10(amplitude(steady, alias, 16000) / 0.5), -90) << f;
  }
}

TEST(SincResampler, OutputSizesPerChunk) {
  struct Case {
    double in_rate;
    std::size_t chunk;
    std::size_t min_out, max_out;
  };
  const std::vector<Case> cases = {{48000, 4800, 1600, 1600}, {44100, 4410, 1599, 1601}, {16000, 1600, 1600, 1600}};
  for (const auto& c : cases) {
    auto r = SincResampler::create(16000 / c.in_rate, 2.0, c.chunk).value();
    std::vector<std::size_t> sizes;
    auto out = run(r, tone(440, c.in_rate, c.chunk * 20), &sizes);
    for (auto s : sizes) {
      EXPECT_GE(s, c.min_out) << c.in_rate;
      EXPECT_LE(s, c.max_out) << c.in_rate;
    }
    // Nothing is lost between chunks: 20 chunks give 2 s of output.
    EXPECT_NEAR(static_cast<double>(out.size()), 32000, 1) << c.in_rate;
  }
}

TEST(SincResampler, OutputLagsByHalfTheSincLength) {
  auto r = SincResampler::create(1.0 / 3.0, 2.0, 4800).value();
  std::vector<float> impulse(4800, 0.0f);
  impulse[1201] = 1.0f;
  std::vector<float> out;
  ASSERT_TRUE(r.process(impulse, out).ok());
  const auto peak = std::max_element(out.begin(), out.end()) - out.begin();
  // Input frame 1201 + 128 frames of delay, at a third of the rate.
  EXPECT_EQ(peak, (1201 + 128) / 3);
  EXPECT_EQ(r.delay(), 128u);
}

// The resampler written plainly: the same kernel table (taps rounded to float), each output
// interpolated linearly between two tabulated positions, sums taken in double.
std::vector<float> reference(double ratio, std::size_t chunk, const std::vector<float>& input) {
  constexpr std::size_t len = 256, factor = 256;
  const double cutoff = 0.95 * std::min(ratio, 1.0);
  const auto bh2 = [](double x) {
    const double w = 2 * std::numbers::pi * x;
    const double v = 0.35875 - 0.48829 * std::cos(w) + 0.14128 * std::cos(2 * w) - 0.01168 * std::cos(3 * w);
    return v * v;
  };
  std::vector<double> table(len * factor + 1);
  double sum = 0;
  for (std::size_t u = 0; u < table.size(); ++u) {
    const double t = static_cast<double>(u) / factor - len / 2.0;
    const double x = std::numbers::pi * cutoff * t;
    table[u] = cutoff * (t == 0 ? 1 : std::sin(x) / x) * bh2(static_cast<double>(u) / (len * factor));
    if (u + 1 < table.size()) sum += table[u];
  }
  std::vector<double> taps((factor + 1) * len);
  for (std::size_t p = 0; p <= factor; ++p)
    for (std::size_t k = 0; k < len; ++k)
      taps[p * len + k] = static_cast<float>(table[(len - 1 - k) * factor + p] * factor / sum);
  // `len` frames of silence before the input, as the resampler's history starts.
  std::vector<float> padded(len, 0.0f);
  padded.insert(padded.end(), input.begin(), input.begin() + static_cast<std::ptrdiff_t>(input.size() / chunk * chunk));
  std::vector<float> out;
  double position = 0;  // carried per chunk exactly as the resampler carries it
  for (std::size_t base = 0; base + chunk <= padded.size() - len; base += chunk) {
    for (;;) {
      const auto start = static_cast<std::size_t>(position);
      if (start >= chunk) break;
      const double sub = (position - static_cast<double>(start)) * factor;
      const auto p = std::min(static_cast<std::size_t>(sub), factor - 1);
      const auto a = static_cast<float>(sub - static_cast<double>(p));
      double lo = 0, hi = 0;
      for (std::size_t k = 0; k < len; ++k) {
        const double x = padded[base + start + 1 + k];
        lo += x * taps[p * len + k];
        hi += x * taps[(p + 1) * len + k];
      }
      out.push_back(static_cast<float>(lo + a * (hi - lo)));
      position += 1.0 / ratio;
    }
    position -= static_cast<double>(chunk);
  }
  return out;
}

TEST(SincResampler, MatchesThePlainComputation) {
  // 60 s of noise with a tone and a step in it.
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0, 0.1f);
  struct Case {
    double in_rate;
    std::size_t chunk;
  };
  for (const Case c : {Case{48000, 4800}, Case{44100, 4410}}) {
    auto input = tone(440, c.in_rate, static_cast<std::size_t>(c.in_rate * 60));
    for (std::size_t i = 0; i < input.size(); ++i) input[i] += noise(rng) + (i > input.size() / 2 ? 0.3f : 0.0f);
    const double ratio = 16000 / c.in_rate;
    auto r = SincResampler::create(ratio, 2.0, c.chunk).value();
    const auto ours = run(r, input);
    const auto plain = reference(ratio, c.chunk, input);
    ASSERT_EQ(ours.size(), plain.size()) << c.in_rate;
    double worst = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(double{ours[i]} - plain[i]));
    EXPECT_LE(worst, 1e-6) << c.in_rate << " Hz in";
  }
}

TEST(SincResampler, RejectsBadSettingsAndWrongChunks) {
  EXPECT_FALSE(SincResampler::create(0, 2.0, 4800).ok());
  EXPECT_FALSE(SincResampler::create(std::nan(""), 2.0, 4800).ok());
  EXPECT_FALSE(SincResampler::create(1.0 / 3.0, 0.5, 4800).ok());
  EXPECT_FALSE(SincResampler::create(1.0 / 3.0, 2.0, 0).ok());
  auto r = SincResampler::create(1.0 / 3.0, 2.0, 4800).value();
  std::vector<float> out;
  EXPECT_FALSE(r.process(std::vector<float>(4799), out).ok());

  auto conversion = BlockConversion::for_rate(5, [](std::span<const float>) {});
  ASSERT_FALSE(conversion.ok());
  EXPECT_EQ(conversion.error().message(), "create resampler");
}

}  // namespace
}  // namespace qv::audio
