/*
 * Registers the desktop implementations of sign-in, system information and audio on the
 * application, where the last two are keyed by interface type.
 */
#include "platform/desktop/services.hpp"

#include "platform/desktop/auth_services.hpp"
#include "platform/desktop/pulse_audio.hpp"
#include "platform/desktop/system_linux.hpp"

namespace qv::platform::desktop {

void install_services(App& app) {
  install_sign_in_services(app);
  app.manage<SystemInfo>(make_linux_system_info());
  app.manage<AudioPlatform>(std::make_shared<PulseAudio>());
}

}  // namespace qv::platform::desktop
