// A scripted audio platform: displays and capture outcomes, input devices with
// their configurations and outcomes, and buffers pushed by the test.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"

namespace qv::platform::testing {

class FakeInputDevice final : public InputDevice, public std::enable_shared_from_this<FakeInputDevice> {
 public:
  explicit FakeInputDevice(std::optional<std::string> name, InputConfig config = {48000, 1, SampleFormat::F32})
      : name_(std::move(name)), config_(config) {}

  Result<std::string> name() const override;
  bool has_input_configs() const override { return has_inputs; }
  Result<InputConfig> default_input_config() const override;
  Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config, InputDataCallback data,
                                                          InputErrorCallback error) override;

  // --- script ---
  bool has_inputs = true;
  std::optional<std::string> config_error, build_error, play_error;
  // play() waits until release_play().
  void hold_play();
  void release_play();

  // --- driving a built stream, as the layer's callback thread would ---
  // False when no stream of this device exists or the sample type does not match.
  template <class Sample>
  bool deliver(std::span<const Sample> samples) {
    std::lock_guard lock(mutex_);
    if (!stream_open_) return false;
    auto* fn = std::get_if<std::function<void(std::span<const Sample>)>>(&data_);
    if (fn == nullptr) return false;
    (*fn)(samples);
    return true;
  }
  bool fail_stream(const std::string& error);
  bool stream_open() const;
  bool playing() const;
  std::optional<InputConfig> built_config() const;

  // Called by the stream.
  void close_stream();
  Result<void> play();

 private:
  std::optional<std::string> name_;
  InputConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  bool stream_open_ = false;
  bool playing_ = false;
  std::optional<InputConfig> built_;
  InputDataCallback data_;
  InputErrorCallback error_;
};

class FakeAudio final : public AudioPlatform {
 public:
  Result<ShareableContent> shareable_content() override;
  Result<std::unique_ptr<CaptureStream>> create_stream(const Display& display,
                                                       const StreamConfiguration& config) override;
  Result<std::vector<std::shared_ptr<InputDevice>>> devices() override;
  std::shared_ptr<InputDevice> default_input_device() override;
  bool errors_name_cause() const override { return names_cause; }

  // Errors are answered as they are, as a platform that knows their cause.
  bool names_cause = false;
  // --- screen capture script ---
  std::optional<std::string> content_error, add_output_error, start_error;
  std::vector<Display> displays{{1, "Display 1"}, {2, "Display 2"}};
  // --- input layer script ---
  std::optional<std::string> devices_error;
  std::vector<std::shared_ptr<FakeInputDevice>> input_devices;
  std::shared_ptr<FakeInputDevice> default_device;

  // Delivers a sample buffer to the running capture's outputs; false when none runs.
  bool deliver(const SampleBuffer& buffer, StreamOutputType type = StreamOutputType::Audio);
  // One buffer per channel.
  bool deliver_channels(const std::vector<std::vector<float>>& channels);
  bool capturing() const;
  std::optional<Display> captured_display() const;
  std::optional<StreamConfiguration> captured_config() const;
  int streams_created() const;

  // Called by the capture stream.
  struct Capture;
  void set_capture(Capture* capture);
  void clear_capture(Capture* capture);

 private:
  mutable std::mutex mutex_;
  Capture* capture_ = nullptr;
  std::optional<Display> display_;
  std::optional<StreamConfiguration> config_;
  int created_ = 0;
};

}  // namespace qv::platform::testing
