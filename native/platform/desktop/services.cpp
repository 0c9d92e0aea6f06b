#include "platform/desktop/services.hpp"

namespace qv::platform::desktop {

void install_services(App& app) {}

}  // namespace qv::platform::desktop
