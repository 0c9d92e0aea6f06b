#include "platform/desktop/services.hpp"

#include "platform/desktop/pulse_audio.hpp"

namespace qv::platform::desktop {

void install_services(App& app) {
  app.manage<AudioPlatform>(std::make_shared<PulseAudio>());
}

}  // namespace qv::platform::desktop
