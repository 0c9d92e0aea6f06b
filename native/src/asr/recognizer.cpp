/*
 * Turns speech samples into text with sherpa-onnx and builds the two library objects this needs, a
 * recognizer and a voice-activity detector. Both builders check the library version before they
 * fill a config struct, because the struct layouts fit one version only. The recognizer path also
 * inspects the token table and the model file first, since the library would end the process on
 * bad ones. Builders report failures as errors with context, while decoding a segment answers any
 * failure with an empty string. Each call into the library goes through sherpa_call, which catches
 * its exceptions.
 */
#include "asr/recognizer.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "asr/unique_fd.hpp"
#include "lib/log.hpp"
#include "util/utf8.hpp"

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "quorvenith_desktop_lib::asr::recognizer";
constexpr const char* kProviderEnv = "QUORVENITH_ASR_PROVIDER";
// Fewer samples than this give the model too few frames; the library throws on them.
constexpr std::size_t kMinDecodeSamples = kSampleRate / 10;

// An unset variable or one that is not valid UTF-8 falls back to "cpu". A set value is not
// compared with any list of known providers, so an unknown name reaches the library as it is.
std::string provider() {
  const char* value = std::getenv(kProviderEnv);
  if (value != nullptr && utf8::valid(value)) return value;
  return "cpu";
}

// A FIFO would block the open and a device would be read without end: only regular files
// (through links) are model files.
Result<UniqueFd> open_regular(const fs::path& path) {
  // O_NONBLOCK makes opening a FIFO return at once, so the fstat below gets the chance to reject
  // it. It does not change reads of regular files.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return Error(fmt::format("cannot read {}", path.string()));
  struct stat st {};
  // The type is taken from the open descriptor, not from the path, so the file checked is the very
  // one the caller reads.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
    return Error(fmt::format("{} is not a regular file", path.string()));
  return fd;
}

// The library ends the process on a token table without <blk>; refuse it here instead.
Result<void> check_tokens(const fs::path& tokens) {
  auto fd = open_regular(tokens);
  if (!fd) return std::move(fd).error();
  std::string text;
  std::array<char, 65536> buf{};
  for (;;) {
    const ssize_t n = ::read(fd->get(), buf.data(), buf.size());
    // A signal can interrupt the read before any data arrives; that is a retry, not a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(fmt::format("cannot read {}", tokens.string()));
    if (n == 0) break;
    text.append(buf.data(), static_cast<std::size_t>(n));
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string symbol;
    // Only the first whitespace-separated field of a line counts: "<blk> 1024" matches, "a <blk>"
    // does not. Blank lines yield no field and are passed over.
    if (fields >> symbol && symbol == "<blk>") return {};
  }
  return Error(fmt::format("{} has no <blk> entry", tokens.string()));
}

// The library ends the process on a model without this metadata; refuse it here instead.
Result<void> check_model_metadata(const fs::path& model) {
  auto fd = open_regular(model);
  if (!fd) return std::move(fd).error();
  struct stat st {};
  void* map = MAP_FAILED;
  // mmap rejects a length of zero, so an empty file skips it, leaves map at MAP_FAILED and is
  // reported as unreadable.
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0)
    map = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd->get(), 0);
  // The mapping stays valid after its descriptor is closed.
  fd->reset();
  if (map == MAP_FAILED) return Error(fmt::format("cannot read {}", model.string()));
  std::string_view bytes(static_cast<const char*>(map), static_cast<std::size_t>(st.st_size));
  Result<void> result;
  // This is a plain byte search for the key names anywhere in the file; the model is not parsed
  // and the values behind the keys are not looked at. The first missing key is the one reported.
  for (std::string_view key : {"vocab_size", "subsampling_factor"}) {
    auto it = std::search(bytes.begin(), bytes.end(), std::boyer_moore_horspool_searcher(key.begin(), key.end()));
    if (it == bytes.end()) {
      result = Error(fmt::format("{} lacks the {} metadata", model.string(), key));
      break;
    }
  }
  ::munmap(map, static_cast<std::size_t>(st.st_size));
  // The error text was formatted into its own string, so nothing in the result points into the
  // memory just unmapped.
  return result;
}

// The checks run from cheap to costly: language key, library version, token table, then the scan
// of the whole model. The library sees the paths only after all four pass.
Result<std::shared_ptr<OfflineRecognizer>> load(std::string_view key, const fs::path& model_dir, int threads,
                                                const std::string& provider_name) {
  if (key != "en") return Error(fmt::format("unsupported lang: {}", key));
  if (auto v = check_sherpa_version(); !v) return std::move(v).error();
  const fs::path model = model_dir / "model.int8.onnx";
  const fs::path tokens = model_dir / "tokens.txt";
  if (auto t = check_tokens(tokens); !t) return std::move(t).error();
  if (auto m = check_model_metadata(model); !m) return std::move(m).error();

  // The config stores bare char pointers, so these strings must be named locals that outlive the
  // create call; a temporary's c_str() would dangle.
  const std::string model_text = model.string();
  const std::string tokens_text = tokens.string();
  // The empty braces zero every field, which leaves the other model families unset and lets the
  // library use its defaults.
  SherpaOnnxOfflineRecognizerConfig config{};
  config.feat_config.sample_rate = kSampleRate;
  config.feat_config.feature_dim = 80;
  config.model_config.nemo_ctc.model = model_text.c_str();
  config.model_config.tokens = tokens_text.c_str();
  config.model_config.num_threads = threads;
  config.model_config.provider = provider_name.c_str();

  auto created = sherpa_call([&] { return SherpaOnnxCreateOfflineRecognizer(&config); });
  // Two failures are told apart here: an exception caught by sherpa_call, whose reason is kept
  // under the context, and a null handle, which carries no reason.
  if (!created) return std::move(created).error().context("OfflineRecognizer::create returned None");
  if (*created == nullptr) return Error("OfflineRecognizer::create returned None");
  return std::make_shared<OfflineRecognizer>(*created);
}

}  // namespace

// Integer halving, then a clamp: 12 processors give 6 threads, 3 give 1 raised to 2, and 32 give
// 16 cut to 8. A count of 0 or -1 is treated as 1 and also ends at 2.
int decoding_threads(long online_processors) {
  const long p = online_processors < 2 ? 1 : online_processors;
  return static_cast<int>(std::clamp(p / 2, 2L, 8L));
}

Result<std::shared_ptr<OfflineRecognizer>> build_recognizer(std::string_view key, const fs::path& model_dir,
                                                            int threads) {
  // A steady clock keeps the logged duration right when the system time is changed during the
  // load.
  const auto started = std::chrono::steady_clock::now();
  const std::string provider_name = provider();
  auto log = log::get(kLogTarget);
  log->info("[asr.recognizer] lang={} provider={} threads={}", key, provider_name, threads);
  auto recognizer = load(key, model_dir, threads, provider_name);
  if (!recognizer) return std::move(recognizer).error().context(fmt::format("build recognizer for {}", key));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  log->info("[asr.recognizer] loaded {} in {:.2f}s ({})", key, took.count(), model_dir.string());
  return recognizer;
}

Result<VoiceActivityDetector> create_vad(RecognizerCache& cache) {
  std::optional<fs::path> path;
  {
    // The path is copied under the lock, so the file check and the slow model load below run
    // without holding the mutex.
    std::lock_guard lock(cache.vad_mutex);
    path = cache.vad_model_path;
  }
  if (!path) return Error("Silero VAD model path not configured");
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return Error(fmt::format("Silero VAD model missing at {}", path->string()));
  if (auto v = check_sherpa_version(); !v) return std::move(v).error();

  const std::string model = path->string();
  SherpaOnnxVadModelConfig config{};
  config.silero_vad.model = model.c_str();
  config.silero_vad.threshold = 0.5F;
  // Durations are in seconds and the window is in samples: 512 at 16 kHz is 32 ms.
  config.silero_vad.min_silence_duration = 1.0F;
  config.silero_vad.min_speech_duration = 0.3F;
  config.silero_vad.window_size = kVadWindow;
  config.silero_vad.max_speech_duration = 30.0F;
  config.sample_rate = kSampleRate;

  auto created = sherpa_call([&] { return SherpaOnnxCreateVoiceActivityDetector(&config, 30.0F); });
  if (!created) return std::move(created).error().context("VoiceActivityDetector::create returned None");
  if (*created == nullptr) return Error("VoiceActivityDetector::create returned None");
  return VoiceActivityDetector(*created);
}

// An empty result can mean silence, a segment that is too short or a library failure; the caller
// cannot tell which.
std::string decode_segment(const OfflineRecognizer& recognizer, std::span<const float> samples) {
  // The limit is 16000 / 10 = 1600 samples, or 100 ms; 1599 samples return empty without touching
  // the library.
  if (samples.size() < kMinDecodeSamples) return {};
  auto created = sherpa_call([&] { return SherpaOnnxCreateOfflineStream(recognizer.get()); });
  if (!created || *created == nullptr) return {};
  // The wrapper takes ownership at once, so every later return frees the stream. A stream accepts
  // one waveform, hence a new one per segment.
  OfflineStream stream(*created);
  // Both calls share one guard: if accepting the samples throws, decoding is skipped.
  auto decoded = sherpa_call([&] {
    SherpaOnnxAcceptWaveformOffline(stream.get(), kSampleRate, samples.data(), static_cast<int32_t>(samples.size()));
    SherpaOnnxDecodeOfflineStream(recognizer.get(), stream.get());
  });
  if (!decoded) return {};
  auto json = sherpa_call([&] { return SherpaOnnxGetOfflineStreamResultAsJson(stream.get()); });
  if (!json || *json == nullptr) return {};
  // With exceptions off, malformed JSON gives a discarded value instead of a throw, so the
  // library's string is still freed on the next line. The is_object test then rejects that value.
  auto parsed = nlohmann::json::parse(*json, nullptr, /*allow_exceptions=*/false);
  (void)sherpa_call([&] { SherpaOnnxDestroyOfflineStreamResultJson(*json); });
  if (!parsed.is_object()) return {};
  auto text = parsed.find("text");
  if (text == parsed.end() || !text->is_string()) return {};
  return text->get<std::string>();
}

}  // namespace qv::asr
