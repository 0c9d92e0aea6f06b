// Prints two tables:
// 1. our windowed-sinc resampler against libsoxr on the same 48 kHz -> 16 kHz input:
//    throughput, its ratio, and the stop-band attenuation measured the same way;
// 2. the CPU time that conversion, base64 and emission take per second of audio.
#include <soxr.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/convert.hpp"
#include "audio/mod.hpp"
#include "audio/payload.hpp"
#include "audio/resampler.hpp"
#include "lib/app_state.hpp"
#include "platform/test/test_app.hpp"

namespace {

// The output rate is a third of the input rate, which is why output buffers are sized from
// in.size() / 3. One chunk of 4800 frames is 100 ms of input.
constexpr double kIn = 48000, kOut = 16000;
constexpr std::size_t kChunk = 4800;

// Resamples a whole 48 kHz signal in 4800-frame calls.
using Resample = std::function<std::vector<float>(const std::vector<float>&)>;

// Creates a new resampler on each call, so no filter history passes from one test signal to the
// next. Creation is therefore part of the measured time, as it is for soxr.
Resample ours() {
  return [](const std::vector<float>& in) {
    auto r = qv::audio::SincResampler::create(kOut / kIn, 2.0, kChunk).value();
    std::vector<float> out, block;
    out.reserve(in.size() / 3 + 16);
    // Only whole chunks are fed and nothing is flushed at the end. The signals used here divide
    // evenly: 72000 frames make 15 chunks and 60 s make 600.
    for (std::size_t off = 0; off + kChunk <= in.size(); off += kChunk) {
      (void)r.process(std::span<const float>(in).subspan(off, kChunk), block);
      out.insert(out.end(), block.begin(), block.end());
    }
    return out;
  };
}

// Feeds soxr the same whole chunks as ours(), on one channel. The runtime is limited to one thread
// because the clock used for timing counts the calling thread only.
Resample with_soxr(unsigned long recipe) {
  return [recipe](const std::vector<float>& in) {
    soxr_error_t error = nullptr;
    const auto io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const auto quality = soxr_quality_spec(recipe, 0);
    const auto runtime = soxr_runtime_spec(1);
    std::unique_ptr<struct soxr, decltype(&soxr_delete)> s(soxr_create(kIn, kOut, 1, &error, &io, &quality, &runtime),
                                                    soxr_delete);
    // Allocated once with room to spare. Each call writes behind what was already produced, and
    // the unused end is cut off afterwards.
    std::vector<float> out(in.size() / 3 + 4096);
    std::size_t produced = 0;
    for (std::size_t off = 0; off + kChunk <= in.size(); off += kChunk) {
      std::size_t done = 0, got = 0;
      soxr_process(s.get(), in.data() + off, kChunk, &done, out.data() + produced, out.size() - produced, &got);
      produced += got;
    }
    out.resize(produced);
    return out;
  };
}

// By default this counts the calling thread's CPU time, so waiting and work done on other threads
// are left out.
double cpu_seconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<float> tone(double freq, std::size_t frames, double amplitude = 0.5) {
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * static_cast<double>(i) / kIn));
  return v;
}

// Correlates the signal with a sine and a cosine of the frequency; combining both makes the result
// independent of phase, and 2 / n scales it to the tone's amplitude. The window should hold whole
// periods: 16000 samples are one second, so every whole number of hertz fits. If x ends early the
// sum is still divided by n and reads low.
double amplitude_at(const std::vector<float>& x, std::size_t from, std::size_t n, double freq) {
  double s = 0, c = 0;
  for (std::size_t i = from; i < from + n && i < x.size(); ++i) {
    const double w = 2 * std::numbers::pi * freq * static_cast<double>(i) / kOut;
    s += x[i] * std::sin(w);
    c += x[i] * std::cos(w);
  }
  return 2 * std::hypot(s, c) / static_cast<double>(n);
}

// Level relative to the 0.5 amplitude of the test tones: 0.5 gives 0 dB and 0.05 gives -20 dB. The
// floor of 1e-12 avoids the logarithm of zero and limits the result to about -234 dB.
double db(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12) / 0.5); }

struct Quality {
  double stopband_db;  // worst alias of tones between 8.6 and 23.9 kHz
  double gain_7k_db;
  double edge_8k_db;   // a tone at the output's Nyquist
};

Quality measure(const Resample& resample) {
  // The starting value lies below anything db() can return, so the first tone replaces it.
  Quality q{-1000, 0, 0};
  // 1.5 s of input gives about 24000 output samples. The measured window, 4000 to 20000, leaves
  // out the filter's start-up and the end of the signal.
  const std::size_t frames = static_cast<std::size_t>(kIn * 1.5);
  for (double f = 8600; f < 24000; f += 250) {
    auto out = resample(tone(f, frames));
    // Finds where a tone above the output's 8 kHz limit lands after resampling, by folding it
    // around 16 kHz: 8600 becomes 7400, 20000 becomes 4000, and the last tone, 23850, becomes
    // 7850.
    double alias = f;
    while (alias > kOut / 2) alias = std::abs(alias - kOut);
    q.stopband_db = std::max(q.stopband_db, db(amplitude_at(out, 4000, 16000, alias)));
  }
  q.gain_7k_db = db(amplitude_at(resample(tone(7000, frames)), 4000, 16000, 7000));
  // 7990 Hz is just under the limit, so it does not fold and is looked for at its own frequency.
  q.edge_8k_db = db(amplitude_at(resample(tone(7990, frames)), 4000, 16000, 7990));
  return q;
}

// Input samples handled per CPU second. The fastest of three runs is taken because disturbances
// only add time.
double throughput(const Resample& resample, const std::vector<float>& input) {
  resample(input);  // warm-up
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const double t0 = cpu_seconds();
    auto out = resample(input);
    best = std::min(best, cpu_seconds() - t0);
    if (out.empty()) std::puts("no output");
  }
  return static_cast<double>(input.size()) / best;
}

void resampler_table() {
  // The fixed seed gives every resampler, and every run of the program, the same noise.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0, 0.1f);
  std::vector<float> input(static_cast<std::size_t>(kIn * 60));
  for (auto& s : input) s = noise(rng);

  struct Row {
    const char* name;
    Resample resample;
  };
  const std::vector<Row> rows = {{"ours: sinc 256, BH^2, x256 linear", ours()},
                                 {"soxr MQ (16-bit)", with_soxr(SOXR_MQ)},
                                 {"soxr HQ (20-bit)", with_soxr(SOXR_HQ)},
                                 {"soxr VHQ (28-bit)", with_soxr(SOXR_VHQ)}};
  std::printf("48 kHz -> 16 kHz, 60 s of noise in 4800-frame calls, one thread (best of 3, thread CPU time)\n");
  std::printf("%-36s %12s %10s %12s %14s %10s %10s\n", "resampler", "Msamples/s", "x realtime", "vs ours", "stop-band dB",
              "7 kHz dB", "7.99k dB");
  double base = 0;
  for (const auto& row : rows) {
    const double rate = throughput(row.resample, input);
    // The first row becomes the reference for the ratio column, so ours() has to stay first in the
    // list; it prints 1.00x.
    if (base == 0) base = rate;
    const auto q = measure(row.resample);
    // Dividing the rate by 48000 gives the speed against real time: 48 million samples per second
    // is 1000x.
    std::printf("%-36s %12.2f %10.0f %11.2fx %14.1f %10.2f %10.1f\n", row.name, rate / 1e6, rate / kIn, rate / base,
                q.stopband_db, q.gain_7k_db, q.edge_8k_db);
  }
  std::printf("stop-band dB: the worst alias of 0.5-amplitude tones from 8.6 to 23.9 kHz (250 Hz steps)\n\n");
}

void road_table() {
  auto app = std::make_shared<qv::platform::testing::TestApp>();
  qv::AppState state;
  // What the desktop shell does with each event: serialise its payload.
  std::size_t serialised = 0;
  app->listen("audio-pcm", [&](const qv::platform::Json& p) { serialised += p.dump().size(); });

  constexpr int kSeconds = 300;
  std::mt19937 rng(11);
  std::normal_distribution<float> noise(0, 0.1f);
  // 20 ms stereo deliveries, as the capture stream hands them over.
  std::vector<float> stereo(2 * 960);
  for (auto& s : stereo) s = noise(rng);

  struct Stage {
    const char* name;
    std::function<void(std::span<const float>)> sink;
  };
  std::size_t sink_bytes = 0;
  const std::vector<Stage> stages = {
      {"mix + resample", [&](std::span<const float> b) { sink_bytes += b.size(); }},
      {"mix + resample + base64 payload",
       [&](std::span<const float> b) { sink_bytes += qv::audio::make_payload(b).data_b64.size(); }},
      {"mix + resample + forward_samples (emit, serialise)",
       [&](std::span<const float> b) { qv::audio::forward_samples(*app, state, b); }},
  };
  std::printf("conversion road per second of 48 kHz stereo audio (%d s fed in 20 ms deliveries)\n", kSeconds);
  std::printf("%-52s %16s %12s\n", "stage", "CPU us / s audio", "% of a core");
  for (const auto& stage : stages) {
    // Each stage gets its own conversion, so no buffered samples or filter state carry over from
    // the stage before.
    auto conversion = qv::audio::BlockConversion::create(kChunk, 1.0 / 3.0, 4 * kChunk, stage.sink).value();
    const double t0 = cpu_seconds();
    // Fifty deliveries of 20 ms make one second, so 300 s take 15000 rounds. The mixing is inside
    // the loop and counts towards every stage.
    for (int i = 0; i < kSeconds * 50; ++i) {
      (void)conversion.append(qv::audio::mix_stereo(stereo));
      // Emptied every 500 deliveries, which is 10 s of audio, so that recorded events do not pile
      // up over the whole run.
      if (i % 500 == 0) app->clear_emitted();
    }
    // CPU seconds per second of audio: 0.002 prints as 2000 us and 0.2 % of a core.
    const double per_second = (cpu_seconds() - t0) / kSeconds;
    std::printf("%-52s %16.1f %11.3f%%\n", stage.name, per_second * 1e6, per_second * 100);
  }
  // Keeps the stages' results observable.
  std::printf("(checksum %zu)\n", serialised + sink_bytes);
}

}  // namespace

int main() {
  resampler_table();
  road_table();
}
