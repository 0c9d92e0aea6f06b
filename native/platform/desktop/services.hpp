// Platform services of the desktop backend, managed on the application by type.
#pragma once

#include "platform/shell.hpp"

namespace qv::platform::desktop {

void install_services(App& app);

}  // namespace qv::platform::desktop
