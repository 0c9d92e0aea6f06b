// The configuration built into the program: identity, windows, capability, assets.
#pragma once

#include "platform/shell.hpp"

namespace qv::config {

inline constexpr const char* kProductName = "Quorvenith";
inline constexpr const char* kVersion = "1.3.0";
inline constexpr const char* kIdentifier = "app.quorvenith.desktop";
inline constexpr const char* kPackageName = "quorvenith-desktop";

platform::AppConfig build_app_config();

}  // namespace qv::config
