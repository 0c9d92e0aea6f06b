/*
 * Builds the tray icon's menu and carries out its choices on the main window, the overlay or the
 * whole application.
 */
#include "lib/tray.hpp"

#include "config/app_config.hpp"
#include "lib/menu.hpp"

namespace qv {

// These ids must match the comparisons in on_tray_menu_event.
std::vector<platform::MenuItem> tray_menu_items() {
  using platform::MenuItem;
  return {
      MenuItem{MenuItem::Kind::Action, "show_main", "Show Main", {}, {}},
      MenuItem{MenuItem::Kind::Action, "show_copilot", "Show Copilot", {}, {}},
      MenuItem{MenuItem::Kind::Action, "hide_copilot", "Hide Copilot", {}, {}},
      MenuItem{MenuItem::Kind::Action, "quit", "Quit", {}, {}},
  };
}

// The handler refers to the App without owning it, so the App must outlive the tray.
Result<void> build_tray_icon(platform::App& app) {
  return app.create_tray(config::kProductName, tray_menu_items(),
                         [&app](const std::string& id) { on_tray_menu_event(app, id); });
}

void on_tray_menu_event(platform::App& app, const std::string& id) {
  if (id == "show_main") {
    if (auto main = app.get_window("main")) {
      (void)main->show();
      (void)main->set_focus();
    }
  } else if (id == "show_copilot") {
    show_or_open_copilot(app);
  } else if (id == "hide_copilot") {
    // Hiding keeps the window, so "show_copilot" finds it again instead of creating another.
    if (auto copilot = app.get_window("copilot")) (void)copilot->hide();
  } else if (id == "quit") {
    app.exit(0);
  }
}

}  // namespace qv
