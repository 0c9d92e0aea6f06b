// System information of a Linux desktop.
#pragma once

#include <memory>

#include "platform/system.hpp"

namespace qv::platform::desktop {

std::shared_ptr<SystemInfo> make_linux_system_info();

}  // namespace qv::platform::desktop
