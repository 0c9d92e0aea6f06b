// The desktop backend's own log target; its messages carry the "[shell]" tag.
#pragma once

#include "lib/log.hpp"

namespace qv::platform::desktop {

inline constexpr const char* kShellTarget = "quorvenith_desktop_lib::shell";

inline std::shared_ptr<spdlog::logger> shell_log() { return log::get(kShellTarget); }

}  // namespace qv::platform::desktop
