#include "platform/desktop/services.hpp"

#include "platform/desktop/system_linux.hpp"

namespace qv::platform::desktop {

void install_services(App& app) {
  app.manage<SystemInfo>(make_linux_system_info());
}

}  // namespace qv::platform::desktop
