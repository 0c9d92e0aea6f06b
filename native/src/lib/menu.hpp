// The application menu: application, Edit and Window submenus.
#pragma once

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace qv {

std::vector<platform::MenuItem> app_menu_items();

// Installs the menu with its handler; a failure fails the set-up step.
Result<void> build_app_menu(platform::App& app);

void on_app_menu_event(platform::App& app, const std::string& id);

// Shows and focuses an existing overlay, or creates it in a task of its own.
void show_or_open_copilot(platform::App& app);

}  // namespace qv
