// System information of a Linux desktop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/system.hpp"

namespace qv::platform::desktop {

std::shared_ptr<SystemInfo> make_linux_system_info();

// $XDG_RUNTIME_DIR when it is a directory of this user that only this user can enter;
// empty otherwise.
std::filesystem::path user_runtime_dir();

// What the region screenshot tool at `selector` lacks in this session (an X display, XWayland
// in a Wayland session, the program itself); empty when it can run.
std::string missing_for_region_screenshot(const std::filesystem::path& selector);

}  // namespace qv::platform::desktop
