#include "audio/resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qv::audio {

namespace {

// Four-term Blackman-Harris over [0, 1], squared.
double window(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double w = 2 * std::numbers::pi * x;
  const double v = a0 - a1 * std::cos(w) + a2 * std::cos(2 * w) - a3 * std::cos(3 * w);
  return v * v;
}

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Eight independent sums so the compiler can keep them in vector registers.
float dot(const float* a, const float* b, std::size_t n) {
  float acc[8] = {};
  for (std::size_t i = 0; i < n; i += 8)
    for (std::size_t j = 0; j < 8; ++j) acc[j] += a[i + j] * b[i + j];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

}  // namespace

Result<SincResampler> SincResampler::create(double ratio, double max_ratio_relative, std::size_t chunk_size,
                                            SincSettings settings) {
  if (!std::isfinite(ratio) || ratio <= 0) return Error(fmt::format("invalid resample ratio {}", ratio));
  if (!std::isfinite(max_ratio_relative) || max_ratio_relative < 1)
    return Error(fmt::format("invalid maximum relative ratio {}", max_ratio_relative));
  if (chunk_size == 0) return Error("chunk size must be positive");
  if (settings.sinc_len == 0 || settings.oversampling_factor == 0 || !(settings.f_cutoff > 0) ||
      settings.f_cutoff > 1)
    return Error("invalid sinc settings");

  SincResampler r;
  r.ratio_ = ratio;
  r.chunk_size_ = chunk_size;
  r.sinc_len_ = (settings.sinc_len + 7) / 8 * 8;
  r.factor_ = settings.oversampling_factor;
  r.max_out_ = static_cast<std::size_t>(std::ceil(chunk_size * ratio * max_ratio_relative)) + 2;

  const std::size_t len = r.sinc_len_, factor = r.factor_;
  const double cutoff = ratio < 1 ? settings.f_cutoff * ratio : settings.f_cutoff;
  const std::size_t points = len * factor;
  // The kernel at u / factor - len / 2 input frames, u = 0..points.
  std::vector<double> table(points + 1);
  double sum = 0;
  for (std::size_t u = 0; u <= points; ++u) {
    const double t = static_cast<double>(u) / factor - static_cast<double>(len) / 2;
    table[u] = cutoff * sinc(cutoff * t) * window(static_cast<double>(u) / points);
    if (u < points) sum += table[u];
  }
  // Unity gain at DC: each phase's taps add up to one on average.
  const double scale = static_cast<double>(factor) / sum;
  r.phases_.resize((factor + 1) * len);
  for (std::size_t p = 0; p <= factor; ++p)
    for (std::size_t k = 0; k < len; ++k)
      r.phases_[p * len + k] = static_cast<float>(table[(len - 1 - k) * factor + p] * scale);

  r.buffer_.assign(len + chunk_size, 0.0f);
  return r;
}

Result<void> SincResampler::process(std::span<const float> input, std::vector<float>& out) {
  if (input.size() != chunk_size_)
    return Error(fmt::format("expected {} input frames, got {}", chunk_size_, input.size()));
  const std::size_t len = sinc_len_;
  std::copy(input.begin(), input.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(len));

  out.clear();
  out.reserve(max_out_);
  const double step = 1.0 / ratio_;
  for (;;) {
    const auto start = static_cast<std::size_t>(position_);
    if (start >= chunk_size_) break;
    const double sub = (position_ - static_cast<double>(start)) * static_cast<double>(factor_);
    const auto p = std::min(static_cast<std::size_t>(sub), factor_ - 1);
    const auto a = static_cast<float>(sub - static_cast<double>(p));
    const float* taps = buffer_.data() + start + 1;
    const float lo = dot(taps, phases_.data() + p * len, len);
    const float hi = dot(taps, phases_.data() + (p + 1) * len, len);
    out.push_back(lo + a * (hi - lo));
    position_ += step;
  }
  position_ -= static_cast<double>(chunk_size_);
  std::copy(buffer_.end() - static_cast<std::ptrdiff_t>(len), buffer_.end(), buffer_.begin());
  return {};
}

}  // namespace qv::audio
