// The speech library is opened on first use, not at start: most sessions never recognise
// speech on the device. These definitions of the C API forward to the opened library.
#include <dlfcn.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "asr/sherpa.hpp"

namespace qv::asr {
namespace {

constexpr const char* kSherpaLibrary = "libsherpa-onnx-c-api.so";

struct Library {
  void* handle = nullptr;  // kept open for the life of the process
  std::string error;
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    l.handle = dlopen(kSherpaLibrary, RTLD_NOW | RTLD_LOCAL);
    if (l.handle == nullptr) {
      const char* e = dlerror();
      l.error = e != nullptr ? e : "unknown error";
    }
    return l;
  }();
  return lib;
}

}  // namespace

Result<void> load_sherpa() {
  if (library().handle == nullptr) return Error(fmt::format("cannot load {}: {}", kSherpaLibrary, library().error));
  return {};
}

// Every caller has loaded and checked the library first; a missing symbol is a broken install.
void* sherpa_symbol(const char* name) {
  void* p = library().handle != nullptr ? dlsym(library().handle, name) : nullptr;
  if (p == nullptr) {
    std::fprintf(stderr, "sherpa-onnx: %s is not available (%s)\n", name, library().error.c_str());
    std::abort();
  }
  return p;
}

}  // namespace qv::asr

#define QV_SHERPA_FORWARD(ret, name, params, args)                                            \
  ret name params {                                                                           \
    static const auto real = reinterpret_cast<decltype(&name)>(qv::asr::sherpa_symbol(#name)); \
    return real args;                                                                         \
  }

extern "C" {
QV_SHERPA_FORWARD(const char*, SherpaOnnxGetVersionStr, (void), ())
QV_SHERPA_FORWARD(const SherpaOnnxOfflineRecognizer*, SherpaOnnxCreateOfflineRecognizer,
                  (const SherpaOnnxOfflineRecognizerConfig* config), (config))
QV_SHERPA_FORWARD(void, SherpaOnnxDestroyOfflineRecognizer, (const SherpaOnnxOfflineRecognizer* recognizer),
                  (recognizer))
QV_SHERPA_FORWARD(const SherpaOnnxOfflineStream*, SherpaOnnxCreateOfflineStream,
                  (const SherpaOnnxOfflineRecognizer* recognizer), (recognizer))
QV_SHERPA_FORWARD(void, SherpaOnnxDestroyOfflineStream, (const SherpaOnnxOfflineStream* stream), (stream))
QV_SHERPA_FORWARD(void, SherpaOnnxAcceptWaveformOffline,
                  (const SherpaOnnxOfflineStream* stream, int32_t sample_rate, const float* samples, int32_t n),
                  (stream, sample_rate, samples, n))
QV_SHERPA_FORWARD(void, SherpaOnnxDecodeOfflineStream,
                  (const SherpaOnnxOfflineRecognizer* recognizer, const SherpaOnnxOfflineStream* stream),
                  (recognizer, stream))
QV_SHERPA_FORWARD(const char*, SherpaOnnxGetOfflineStreamResultAsJson, (const SherpaOnnxOfflineStream* stream),
                  (stream))
QV_SHERPA_FORWARD(void, SherpaOnnxDestroyOfflineStreamResultJson, (const char* s), (s))
QV_SHERPA_FORWARD(const SherpaOnnxVoiceActivityDetector*, SherpaOnnxCreateVoiceActivityDetector,
                  (const SherpaOnnxVadModelConfig* config, float buffer_size_in_seconds),
                  (config, buffer_size_in_seconds))
QV_SHERPA_FORWARD(void, SherpaOnnxDestroyVoiceActivityDetector, (const SherpaOnnxVoiceActivityDetector* p), (p))
QV_SHERPA_FORWARD(void, SherpaOnnxVoiceActivityDetectorAcceptWaveform,
                  (const SherpaOnnxVoiceActivityDetector* p, const float* samples, int32_t n), (p, samples, n))
QV_SHERPA_FORWARD(int32_t, SherpaOnnxVoiceActivityDetectorEmpty, (const SherpaOnnxVoiceActivityDetector* p), (p))
QV_SHERPA_FORWARD(int32_t, SherpaOnnxVoiceActivityDetectorDetected, (const SherpaOnnxVoiceActivityDetector* p),
                  (p))
QV_SHERPA_FORWARD(const SherpaOnnxSpeechSegment*, SherpaOnnxVoiceActivityDetectorFront,
                  (const SherpaOnnxVoiceActivityDetector* p), (p))
QV_SHERPA_FORWARD(void, SherpaOnnxDestroySpeechSegment, (const SherpaOnnxSpeechSegment* p), (p))
QV_SHERPA_FORWARD(void, SherpaOnnxVoiceActivityDetectorPop, (const SherpaOnnxVoiceActivityDetector* p), (p))
QV_SHERPA_FORWARD(void, SherpaOnnxVoiceActivityDetectorFlush, (const SherpaOnnxVoiceActivityDetector* p), (p))
}
