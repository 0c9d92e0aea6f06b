// Windowed-sinc resampler for one channel of 32-bit floats, a fixed number of
// input frames per call. The filter history carries over from call to call.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "util/result.hpp"

namespace qv::audio {

struct SincSettings {
  std::size_t sinc_len = 256;           // input samples per output sample, rounded up to 8
  double f_cutoff = 0.95;               // of the Nyquist frequency; scaled by the ratio below 1
  std::size_t oversampling_factor = 256;  // tabulated positions between input samples
};

class SincResampler {
 public:
  // `ratio` is output rate / input rate; `max_ratio_relative` bounds how far the
  // ratio may move (never moved here; it sizes the output).
  static Result<SincResampler> create(double ratio, double max_ratio_relative, std::size_t chunk_size,
                                      SincSettings settings = {});

  // Resamples exactly `chunk_size` input frames; the output replaces `out`.
  Result<void> process(std::span<const float> input, std::vector<float>& out);

  std::size_t chunk_size() const { return chunk_size_; }
  // Input frames by which the output lags the input.
  std::size_t delay() const { return sinc_len_ / 2; }

 private:
  SincResampler() = default;
  void resample_integer_step(std::vector<float>& out);
  void resample_fractional(std::vector<float>& out);

  double ratio_ = 1;
  std::size_t chunk_size_ = 0;
  std::size_t sinc_len_ = 0;
  std::size_t factor_ = 0;
  std::size_t max_out_ = 0;
  // Row p holds the kernel's taps at sub-position p / factor, p = 0..factor.
  std::vector<float> phases_;
  // With an integer step: row 0 four times, copy s delayed by s steps (see create).
  std::size_t step_ = 0;
  std::vector<float> shifted_;
  std::size_t shifted_len_ = 0;
  // The last sinc_len input frames, then the current chunk.
  std::vector<float> buffer_;
  // Start of the next output's window in `buffer_`, in input frames.
  double position_ = 0;
  // Fractional step, per call: the dot products to take (window start, kernel row), their sums, and each
  // output's interpolation weight (0: one product, else two).
  std::vector<const float*> windows_, rows_;
  std::vector<float> sums_, weights_;
};

}  // namespace qv::audio
