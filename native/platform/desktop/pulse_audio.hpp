// The audio platform on PulseAudio: the default sink's monitor source is the
// system audio that the screen-capture stream delivers; the server's sources are
// the input devices.
#pragma once

#include "platform/audio.hpp"

namespace qv::platform::desktop {

class PulseAudio final : public AudioPlatform {
 public:
  // One "display": the default sink, whose monitor carries what the computer plays.
  // Its stream follows whichever sink is the default while it runs.
  Result<ShareableContent> shareable_content() override;
  Result<std::unique_ptr<CaptureStream>> create_stream(const Display& display,
                                                       const StreamConfiguration& config) override;
  // Every source, monitors included, named by its description.
  Result<std::vector<std::shared_ptr<InputDevice>>> devices() override;
  // The default source, unless it is a monitor (no microphone then).
  std::shared_ptr<InputDevice> default_input_device() override;
  Result<std::shared_ptr<InputDevice>> find_default_input_device() override;
  bool errors_name_cause() const override { return true; }
};

}  // namespace qv::platform::desktop
