// Audio platform: a screen-capture stream that delivers the system's audio, and an
// input-device layer (device list, default input, default configuration, input
// streams with data and error callbacks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace qv::platform {

// --- screen capture -----------------------------------------------------------

struct Display {
  std::uint32_t id = 0;
  std::string name;
};

struct ShareableContent {
  std::vector<Display> displays;
};

struct StreamConfiguration {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool captures_audio = false;
  std::uint32_t sample_rate = 0;
  std::uint32_t channel_count = 0;
};

enum class StreamOutputType { Screen = 0, Audio = 1 };

// One buffer of a sample buffer's audio buffer list; `data` may be null.
struct AudioBuffer {
  const void* data = nullptr;
  std::size_t byte_size = 0;
  std::uint32_t channels = 1;
};

// Audio arrives with one buffer per channel, 32-bit floats in machine order.
struct SampleBuffer {
  std::vector<AudioBuffer> audio_buffers;
};

class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  // Called on the stream's serial output thread, one buffer at a time.
  virtual void did_output_sample_buffer(const SampleBuffer& buffer, StreamOutputType type) = 0;
};

// A capture stream. Destroying it stops delivery and releases its outputs; no
// output is called once the destructor returns.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  // The stream keeps the output until it is destroyed.
  virtual Result<void> add_stream_output(std::shared_ptr<StreamOutput> output, StreamOutputType type) = 0;
  // Block until the platform has answered.
  virtual Result<void> start_capture() = 0;
  virtual Result<void> stop_capture() = 0;
};

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Blocks until the platform answers.
  virtual Result<ShareableContent> shareable_content() = 0;
  // A stream of one display's content (no windows excluded) with this configuration.
  virtual Result<std::unique_ptr<CaptureStream>> create_stream(const Display& display,
                                                               const StreamConfiguration& config) = 0;
};

// --- input devices ------------------------------------------------------------

// In the layer's order.
enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };
inline std::string_view format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

struct InputConfig {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// Interleaved samples of one delivery, in the stream's format.
using InputDataCallback = std::variant<std::function<void(std::span<const std::int16_t>)>,
                                       std::function<void(std::span<const std::uint16_t>)>,
                                       std::function<void(std::span<const float>)>>;
using InputErrorCallback = std::function<void(const std::string& error)>;

// Releasing an input stream stops the device's delivery; no callback runs once
// the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual Result<void> play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<std::string> name() const = 0;
  virtual bool has_input_configs() const = 0;
  virtual Result<InputConfig> default_input_config() const = 0;
  // Callbacks run on the layer's own callback thread; the data callback's sample
  // type must match the configuration's format.
  virtual Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                  InputDataCallback data,
                                                                  InputErrorCallback error) = 0;
};

class AudioInput {
 public:
  virtual ~AudioInput() = default;
  // Every audio device of the system, in the system's order.
  virtual Result<std::vector<std::shared_ptr<InputDevice>>> devices() = 0;
  virtual std::shared_ptr<InputDevice> default_input_device() = 0;
  // The default input device, or the layer's reason for having none.
  virtual Result<std::shared_ptr<InputDevice>> find_default_input_device() {
    if (auto device = default_input_device()) return device;
    return Error("no default input device");
  }
};

// Both parts together, managed on the application as one service.
class AudioPlatform : public ScreenCapture, public AudioInput {
 public:
  // True where the platform's errors name their real cause ("PulseAudio: connection
  // refused"): callers answer them as they are instead of their own hint.
  virtual bool errors_name_cause() const { return false; }
};

}  // namespace qv::platform
