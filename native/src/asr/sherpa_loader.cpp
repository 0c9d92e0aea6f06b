// The speech library is opened on first use, not at start: most sessions never recognise
// speech on the device. These definitions of the C API forward to the opened library.
#include "asr/sherpa.hpp"
#include "util/lazy_library.hpp"

namespace qv::asr {
namespace {

// A function-local static is built on the first call, and C++ makes that construction thread-safe.
// Loading and symbol lookup both go through this one object, so they refer to the same library.
const LazyLibrary& library() {
  static const LazyLibrary lib("libsherpa-onnx-c-api.so", "sherpa-onnx");
  return lib;
}

}  // namespace

// check_sherpa_version calls this before its first library call, which lets a missing library
// surface as an ordinary error with a reason. Code that uses the C API should pass that check
// first, as the recognizer and detector builders do.
Result<void> load_sherpa() { return library().load(); }

// The address comes back untyped. The name must be the exact exported C name, and the signature it
// is called with must be the one declared in the C API header.
void* sherpa_symbol(const char* name) { return library().symbol(name); }

}  // namespace qv::asr

// Fixes the lookup function, so each entry below gives only the return type, name, parameter list
// and the arguments to pass on.
#define QV_SHERPA_FORWARD(ret, name, params, args) QV_LAZY_FORWARD(qv::asr::sherpa_symbol, ret, name, params, args)

extern "C" {
// Each entry repeats a declaration of sherpa_c_api.h and has to change together with it. C linkage
// makes these the definitions that callers of the header link against. The version query is the
// first one used, since its answer decides whether any config struct may be handed over.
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
