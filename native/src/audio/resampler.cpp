#include "audio/resampler.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::audio {

namespace {

// Four-term Blackman-Harris over [0, 1], squared.
double window(double x) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  // cos 2w and cos 3w from cos w: one cosine per tap instead of three.
  const double c = std::cos(2 * std::numbers::pi * x);
  const double v = a0 - a1 * c + a2 * (2 * c * c - 1) - a3 * (4 * c * c - 3) * c;
  return v * v;
}

double sinc(double x) {
  if (x == 0) return 1;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Fills out[j] with the dot product of windows[j] and rows[j] (n taps, a multiple of 8).
using DotsFn = void (*)(const float* const* windows, const float* const* rows, std::size_t count, std::size_t n,
                        float* out);

// Eight independent sums so the compiler can keep them in vector registers.
float dot(const float* a, const float* b, std::size_t n) {
  float acc[8] = {};
  for (std::size_t i = 0; i < n; i += 8)
    for (std::size_t j = 0; j < 8; ++j) acc[j] += a[i + j] * b[i + j];
  return ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
}

void dots_portable(const float* const* windows, const float* const* rows, std::size_t count, std::size_t n,
                   float* out) {
  for (std::size_t j = 0; j < count; ++j) out[j] = dot(windows[j], rows[j], n);
}

// Twelve outputs of an integer step: out[4b + s] is the dot product of x + b * stride and row s
// of `shifted` (four rows of n taps).
using ShiftedFn = void (*)(const float* x, std::size_t stride, const float* shifted, std::size_t n, float* out);

void shifted_portable(const float* x, std::size_t stride, const float* shifted, std::size_t n, float* out) {
  for (std::size_t b = 0; b < 3; ++b)
    for (std::size_t s = 0; s < 4; ++s) out[4 * b + s] = dot(x + b * stride, shifted + s * n, n);
}

#if defined(__x86_64__)
// The eight sums of a0..a7, in order.
__attribute__((target("avx2,fma"))) __m256 sums8(__m256 a0, __m256 a1, __m256 a2, __m256 a3, __m256 a4, __m256 a5,
                                                  __m256 a6, __m256 a7) {
  const __m256 u0 = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
  const __m256 u1 = _mm256_hadd_ps(_mm256_hadd_ps(a4, a5), _mm256_hadd_ps(a6, a7));
  return _mm256_add_ps(_mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u0, u1, 0x31));
}

// Eight products per pass: eight independent FMA chains, and one load of the row when all
// eight share it (an integer step, such as 48 -> 16 kHz, always does).
__attribute__((target("avx2,fma"))) void dots_avx2(const float* const* windows, const float* const* rows,
                                                   std::size_t count, std::size_t n, float* out) {
  std::size_t j = 0;
  for (; j + 8 <= count; j += 8) {
    const float* const* x = windows + j;
    const float* const* h = rows + j;
    __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    if (std::all_of(h + 1, h + 8, [&](const float* r) { return r == h[0]; })) {
      for (std::size_t i = 0; i < n; i += 8) {
        const __m256 k = _mm256_loadu_ps(h[0] + i);
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + i), k, a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + i), k, a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + i), k, a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + i), k, a3);
        a4 = _mm256_fmadd_ps(_mm256_loadu_ps(x[4] + i), k, a4);
        a5 = _mm256_fmadd_ps(_mm256_loadu_ps(x[5] + i), k, a5);
        a6 = _mm256_fmadd_ps(_mm256_loadu_ps(x[6] + i), k, a6);
        a7 = _mm256_fmadd_ps(_mm256_loadu_ps(x[7] + i), k, a7);
      }
    } else {
      for (std::size_t i = 0; i < n; i += 8) {
        a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + i), _mm256_loadu_ps(h[0] + i), a0);
        a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + i), _mm256_loadu_ps(h[1] + i), a1);
        a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + i), _mm256_loadu_ps(h[2] + i), a2);
        a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + i), _mm256_loadu_ps(h[3] + i), a3);
        a4 = _mm256_fmadd_ps(_mm256_loadu_ps(x[4] + i), _mm256_loadu_ps(h[4] + i), a4);
        a5 = _mm256_fmadd_ps(_mm256_loadu_ps(x[5] + i), _mm256_loadu_ps(h[5] + i), a5);
        a6 = _mm256_fmadd_ps(_mm256_loadu_ps(x[6] + i), _mm256_loadu_ps(h[6] + i), a6);
        a7 = _mm256_fmadd_ps(_mm256_loadu_ps(x[7] + i), _mm256_loadu_ps(h[7] + i), a7);
      }
    }
    _mm256_storeu_ps(out + j, sums8(a0, a1, a2, a3, a4, a5, a6, a7));
  }
  for (; j < count; ++j) {
    __m256 a = _mm256_setzero_ps();
    for (std::size_t i = 0; i < n; i += 8)
      a = _mm256_fmadd_ps(_mm256_loadu_ps(windows[j] + i), _mm256_loadu_ps(rows[j] + i), a);
    const __m128 s = _mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1));
    const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
    out[j] = _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
  }
}

// The four sums of a0..a3, in order.
__attribute__((target("avx2,fma"))) __m128 sums4(__m256 a0, __m256 a1, __m256 a2, __m256 a3) {
  const __m256 u = _mm256_hadd_ps(_mm256_hadd_ps(a0, a1), _mm256_hadd_ps(a2, a3));
  return _mm_add_ps(_mm256_castps256_ps128(u), _mm256_extractf128_ps(u, 1));
}

// Three input loads and four row loads feed twelve FMA chains per tap block.
__attribute__((target("avx2,fma"))) void shifted_avx2(const float* x, std::size_t stride, const float* shifted,
                                                      std::size_t n, float* out) {
  const float *x0 = x, *x1 = x0 + stride, *x2 = x1 + stride;
  const float *h0 = shifted, *h1 = h0 + n, *h2 = h1 + n, *h3 = h2 + n;
  __m256 a00 = _mm256_setzero_ps(), a01 = a00, a02 = a00, a03 = a00, a10 = a00, a11 = a00, a12 = a00, a13 = a00,
         a20 = a00, a21 = a00, a22 = a00, a23 = a00;
  for (std::size_t i = 0; i < n; i += 8) {
    const __m256 v0 = _mm256_loadu_ps(x0 + i), v1 = _mm256_loadu_ps(x1 + i), v2 = _mm256_loadu_ps(x2 + i);
    __m256 k = _mm256_loadu_ps(h0 + i);
    a00 = _mm256_fmadd_ps(v0, k, a00);
    a10 = _mm256_fmadd_ps(v1, k, a10);
    a20 = _mm256_fmadd_ps(v2, k, a20);
    k = _mm256_loadu_ps(h1 + i);
    a01 = _mm256_fmadd_ps(v0, k, a01);
    a11 = _mm256_fmadd_ps(v1, k, a11);
    a21 = _mm256_fmadd_ps(v2, k, a21);
    k = _mm256_loadu_ps(h2 + i);
    a02 = _mm256_fmadd_ps(v0, k, a02);
    a12 = _mm256_fmadd_ps(v1, k, a12);
    a22 = _mm256_fmadd_ps(v2, k, a22);
    k = _mm256_loadu_ps(h3 + i);
    a03 = _mm256_fmadd_ps(v0, k, a03);
    a13 = _mm256_fmadd_ps(v1, k, a13);
    a23 = _mm256_fmadd_ps(v2, k, a23);
  }
  _mm_storeu_ps(out, sums4(a00, a01, a02, a03));
  _mm_storeu_ps(out + 4, sums4(a10, a11, a12, a13));
  _mm_storeu_ps(out + 8, sums4(a20, a21, a22, a23));
}
#endif

struct Kernels {
  DotsFn dots;
  ShiftedFn shifted;
};

Kernels pick_kernels() {
#if defined(__x86_64__)
  __builtin_cpu_init();  // may run before the library's own constructors
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {dots_avx2, shifted_avx2};
#endif
  return {dots_portable, shifted_portable};
}

const Kernels kernels = pick_kernels();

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
  // The kernel is even about its centre: compute one half and mirror it.
  for (std::size_t u = 0; u <= points / 2; ++u) {
    const double t = static_cast<double>(u) / factor - static_cast<double>(len) / 2;
    table[u] = table[points - u] = cutoff * sinc(cutoff * t) * window(static_cast<double>(u) / points);
  }
  for (std::size_t u = 0; u < points; ++u) sum += table[u];
  // Unity gain at DC: each phase's taps add up to one on average.
  const double scale = static_cast<double>(factor) / sum;
  r.phases_.resize((factor + 1) * len);
  for (std::size_t p = 0; p <= factor; ++p)
    for (std::size_t k = 0; k < len; ++k)
      r.phases_[p * len + k] = static_cast<float>(table[(len - 1 - k) * factor + p] * scale);

  // An integer step keeps every output on row 0 with weight 0, windows `step` frames apart:
  // four consecutive outputs are then one input span against four shifted copies of the row.
  const double step = 1 / ratio;
  if (step == std::floor(step) && step <= 16) {
    r.step_ = static_cast<std::size_t>(step);
    r.shifted_len_ = (len + 3 * r.step_ + 7) / 8 * 8;
    r.shifted_.assign(4 * r.shifted_len_, 0.0f);
    for (std::size_t s = 0; s < 4; ++s)
      std::copy_n(r.phases_.begin(), len,
                  r.shifted_.begin() + static_cast<std::ptrdiff_t>(s * r.shifted_len_ + s * r.step_));
  }

  // Zeros after the chunk: a shifted span reads up to 7 frames past the last window.
  r.buffer_.assign(len + chunk_size + 8, 0.0f);
  return r;
}

Result<void> SincResampler::process(std::span<const float> input, std::vector<float>& out) {
  if (input.size() != chunk_size_)
    return Error(fmt::format("expected {} input frames, got {}", chunk_size_, input.size()));
  const std::size_t len = sinc_len_;
  std::copy(input.begin(), input.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(len));

  out.clear();
  out.reserve(max_out_);
  if (shifted_.empty())
    resample_fractional(out);
  else
    resample_integer_step(out);
  position_ -= static_cast<double>(chunk_size_);
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(chunk_size_), len, buffer_.begin());
  return {};
}

void SincResampler::resample_integer_step(std::vector<float>& out) {
  const auto start = static_cast<std::size_t>(position_);
  const std::size_t count = start < chunk_size_ ? (chunk_size_ - start + step_ - 1) / step_ : 0;
  out.resize(count);
  const float* x = buffer_.data() + start + 1;
  const float* row = phases_.data();
  std::size_t j = 0;
  for (; j + 12 <= count; j += 12, x += 12 * step_)
    kernels.shifted(x, 4 * step_, shifted_.data(), shifted_len_, out.data() + j);
  for (; j < count; ++j, x += step_) kernels.dots(&x, &row, 1, sinc_len_, out.data() + j);
  position_ += static_cast<double>(count * step_);
}

void SincResampler::resample_fractional(std::vector<float>& out) {
  // Where each output's window starts and which kernel rows it takes; a zero weight needs one row.
  windows_.clear();
  rows_.clear();
  weights_.clear();
  const std::size_t len = sinc_len_;
  const double step = 1.0 / ratio_;
  for (;;) {
    const auto start = static_cast<std::size_t>(position_);
    if (start >= chunk_size_) break;
    const double sub = (position_ - static_cast<double>(start)) * static_cast<double>(factor_);
    const auto p = std::min(static_cast<std::size_t>(sub), factor_ - 1);
    const auto a = static_cast<float>(sub - static_cast<double>(p));
    const float* taps = buffer_.data() + start + 1;
    windows_.push_back(taps);
    rows_.push_back(phases_.data() + p * len);
    if (a != 0) {
      windows_.push_back(taps);
      rows_.push_back(phases_.data() + (p + 1) * len);
    }
    weights_.push_back(a);
    position_ += step;
  }
  sums_.resize(windows_.size());
  kernels.dots(windows_.data(), rows_.data(), windows_.size(), len, sums_.data());

  const float* sum = sums_.data();
  for (const float a : weights_) {
    if (a == 0) {
      out.push_back(*sum++);
    } else {
      const float lo = sum[0], hi = sum[1];
      out.push_back(lo + a * (hi - lo));
      sum += 2;
    }
  }
}

}  // namespace qv::audio
