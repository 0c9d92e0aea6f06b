// The tray icon and its menu.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace qv {

std::vector<platform::MenuItem> tray_menu_items();

// Builds the tray icon with its menu and handler; a failure fails the set-up step.
Result<void> build_tray_icon(platform::App& app);

void on_tray_menu_event(platform::App& app, const std::string& id);

}  // namespace qv
