// GTK menus built from the shell's menu items: the main window's menu bar and the tray menu.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/gobject_ptr.hpp"
#include "platform/shell.hpp"

namespace qv::platform::desktop {

class DesktopApp;

using MenuHandler = std::function<void(const std::string& id)>;

// Main thread. Action items report their id to `handler`; standard items run the nearest GTK
// action ("quit", "close_window", "minimize", "zoom", "fullscreen", "hide", "about",
// "bring_all_to_front", "undo", "redo", "cut", "copy", "paste", "select_all"); other standard
// items have no equivalent here and are left out. Accelerator keys are bound in `accelerators`
// (may be null), which every window of the application carries.
Result<GObjectPtr<GtkWidget>> build_menu_bar(DesktopApp& app, const std::vector<MenuItem>& items,
                                              MenuHandler handler, GtkAccelGroup* accelerators);
Result<GObjectPtr<GtkWidget>> build_menu(DesktopApp& app, const std::vector<MenuItem>& items,
                                          MenuHandler handler);

}  // namespace qv::platform::desktop
