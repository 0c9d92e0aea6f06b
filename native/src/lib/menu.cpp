/*
 * Describes the application menu as a tree of items and acts on the ones the program handles
 * itself. The tree goes to the shell together with a handler, which receives the id of a chosen
 * item and shows the main window or the overlay. Showing the overlay reuses an open window and
 * otherwise creates one in a separate task; the tray menu takes the same path.
 */
#include "lib/menu.hpp"

#include "config/app_config.hpp"
#include "lib/windows.hpp"

namespace qv {

namespace {

using platform::MenuItem;

// Items of this kind carry ids that on_app_menu_event has no branch for; it acts on Action ids
// only.
MenuItem standard(std::string id, std::string text, std::string accelerator = {}) {
  return MenuItem{MenuItem::Kind::Standard, std::move(id), std::move(text), std::move(accelerator), {}};
}

MenuItem action(std::string id, std::string text) {
  return MenuItem{MenuItem::Kind::Action, std::move(id), std::move(text), {}, {}};
}

MenuItem separator() { return MenuItem{MenuItem::Kind::Separator, {}, {}, {}, {}}; }

MenuItem submenu(std::string text, std::vector<MenuItem> children) {
  return MenuItem{MenuItem::Kind::Submenu, {}, std::move(text), {}, std::move(children)};
}

// The task holds a shared pointer, so the App stays alive until the window has been opened. Nobody
// waits for the outcome, so a failure is dropped here.
void open_copilot_window_task(std::shared_ptr<platform::App> app) {
  app->spawn([app] { (void)open_copilot_window(*app); });
}

}  // namespace

// The ids given to action() must match the strings compared in on_app_menu_event, since an unknown
// id is silently ignored there.
std::vector<MenuItem> app_menu_items() {
  const std::string name = config::kProductName;
  return {
      submenu(name,
              {
                  standard("about", "About " + name),
                  separator(),
                  standard("services", "Services"),
                  separator(),
                  standard("hide", "Hide " + name, "CommandOrControl+H"),
                  standard("hide_others", "Hide Others", "Alt+CommandOrControl+H"),
                  standard("show_all", "Show All"),
                  separator(),
                  standard("quit", "Quit " + name, "CommandOrControl+Q"),
              }),
      submenu("Edit",
              {
                  standard("undo", "Undo", "CommandOrControl+Z"),
                  standard("redo", "Redo", "Shift+CommandOrControl+Z"),
                  separator(),
                  standard("cut", "Cut", "CommandOrControl+X"),
                  standard("copy", "Copy", "CommandOrControl+C"),
                  standard("paste", "Paste", "CommandOrControl+V"),
                  standard("select_all", "Select All", "CommandOrControl+A"),
              }),
      submenu("Window",
              {
                  standard("minimize", "Minimize", "CommandOrControl+M"),
                  standard("zoom", "Zoom"),
                  separator(),
                  standard("close_window", "Close Window", "CommandOrControl+W"),
                  separator(),
                  action("menu_show_main", name),
                  action("menu_show_copilot", "Copilot Overlay"),
                  separator(),
                  standard("bring_all_to_front", "Bring All to Front"),
              }),
  };
}

// The handler keeps a plain reference, so the App must outlive the installed menu.
Result<void> build_app_menu(platform::App& app) {
  return app.set_app_menu(app_menu_items(), [&app](const std::string& id) { on_app_menu_event(app, id); });
}

void show_or_open_copilot(platform::App& app) {
  if (auto copilot = app.get_window("copilot")) {
    (void)copilot->show();
    (void)copilot->set_focus();
    // Returning here keeps a second overlay from being requested; open_copilot_window checks for
    // the window again inside its task.
    return;
  }
  open_copilot_window_task(app.shared_from_this());
}

void on_app_menu_event(platform::App& app, const std::string& id) {
  if (id == "menu_show_main") {
    // Closing the main window only hides it, so it can normally still be found here and shown
    // again.
    if (auto main = app.get_window("main")) {
      (void)main->show();
      (void)main->unminimize();
      (void)main->set_focus();
    }
  } else if (id == "menu_show_copilot") {
    show_or_open_copilot(app);
  }
}

}  // namespace qv
