#include "platform/desktop/services.hpp"

<<<<<<< HEAD
#include "platform/desktop/auth_services.hpp"
#include "platform/desktop/system_linux.hpp"
=======
#include "platform/desktop/pulse_audio.hpp"
>>>>>>> audio

namespace qv::platform::desktop {

void install_services(App& app) {
<<<<<<< HEAD
  install_sign_in_services(app);
  app.manage<SystemInfo>(make_linux_system_info());
=======
  app.manage<AudioPlatform>(std::make_shared<PulseAudio>());
>>>>>>> audio
}

}  // namespace qv::platform::desktop
