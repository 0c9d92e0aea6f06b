#include "platform/desktop/services.hpp"

#include "platform/desktop/auth_services.hpp"

namespace qv::platform::desktop {

void install_services(App& app) {
  install_sign_in_services(app);
}

}  // namespace qv::platform::desktop
