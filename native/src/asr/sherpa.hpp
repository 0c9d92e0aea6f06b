// Owning wrappers of the sherpa-onnx handles and a guard for calls into the library.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "asr/sherpa_c_api.h"
#include "util/result.hpp"

namespace qv::asr {

inline constexpr const char* kSherpaVersion = "1.13.8";

// Opens the library on first use; fails with the loader's reason when it cannot.
Result<void> load_sherpa();
void* sherpa_symbol(const char* name);

// Struct layouts are those of kSherpaVersion: refuse any other library. Loaded and checked once.
Result<void> check_sherpa_version();

// The library lets C++ exceptions escape its C functions; this turns them into errors.
template <class F, class R = std::invoke_result_t<F>>
Result<R> sherpa_call(F&& f) {
  try {
    if constexpr (std::is_void_v<R>) {
      std::forward<F>(f)();
      return {};
    } else {
      return std::forward<F>(f)();
    }
  } catch (const std::exception& e) {
    return Error(e.what());
  } catch (...) {
    return Error("unknown exception from sherpa-onnx");
  }
}

// Move-only owner of one library handle; the destructor frees it.
template <class T, void (*Destroy)(const T*)>
class SherpaHandle {
 public:
  SherpaHandle() = default;
  explicit SherpaHandle(const T* p) : p_(p) {}
  SherpaHandle(SherpaHandle&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  SherpaHandle& operator=(SherpaHandle&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  SherpaHandle(const SherpaHandle&) = delete;
  SherpaHandle& operator=(const SherpaHandle&) = delete;
  ~SherpaHandle() { reset(); }

  const T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) (void)sherpa_call([p = std::exchange(p_, nullptr)] { Destroy(p); });
  }

 private:
  const T* p_ = nullptr;
};

class OfflineRecognizer
    : public SherpaHandle<SherpaOnnxOfflineRecognizer, SherpaOnnxDestroyOfflineRecognizer> {
  using SherpaHandle::SherpaHandle;
};
class VoiceActivityDetector
    : public SherpaHandle<SherpaOnnxVoiceActivityDetector, SherpaOnnxDestroyVoiceActivityDetector> {
  using SherpaHandle::SherpaHandle;
};
using OfflineStream = SherpaHandle<SherpaOnnxOfflineStream, SherpaOnnxDestroyOfflineStream>;
using SpeechSegment = SherpaHandle<SherpaOnnxSpeechSegment, SherpaOnnxDestroySpeechSegment>;

}  // namespace qv::asr
