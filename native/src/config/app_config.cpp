/*
 * Builds the application's configuration value from constants, one window, one capability and the
 * embedded files. Permissions are written as a group plus short operation names, which a helper
 * joins into full strings. Web files are not copied in: the configuration holds a callback that
 * looks a path up when called.
 */
#include "config/app_config.hpp"

#include <initializer_list>
#include <string>

#include "config/assets.hpp"
#include "config/embedded.hpp"

namespace qv::config {

namespace {

// Appends one "group:operation" string per entry, so "shell" with {"open"} adds "shell:open".
// Existing entries are kept, and duplicates are not filtered out.
void grant(std::vector<std::string>& out, std::string_view group, std::initializer_list<std::string_view> ops) {
  for (auto op : ops) out.push_back(std::string(group) + ":" + std::string(op));
}

platform::Capability default_capability() {
  platform::Capability c;
  c.identifier = "default";
  // "main" is the label of the window declared in build_app_config, so the two must change
  // together; the other two labels have no entry in that window list.
  c.windows = {"main", "copilot", "stealth-test"};
  // Must be a reference: the grants below fill the capability through it, and a copy would leave
  // c.permissions unfilled.
  auto& p = c.permissions;
  grant(p, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "version", "shell_version"});
  grant(p, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(p, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(p, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                    "set_checked", "set_enabled", "set_icon", "set_text", "text"});
  grant(p, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory"});
  grant(p, "resources", {"close"});
  grant(p, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                    "set_title", "set_tooltip", "set_visible"});
  grant(p, "webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                       "webview_position", "webview_size"});
  grant(p, "window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
                      "center", "close", "hide", "set_always_on_top", "set_focus", "set_size", "show",
                      "start_dragging"});
  grant(p, "shell", {"open"});
  return c;
}

}  // namespace

platform::AppConfig build_app_config() {
  platform::AppConfig config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  platform::WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 720;
  main.height = 670;
  main.center = true;
  main.skip_taskbar = true;
  // push_back copies the struct, so a field set after this line would not reach the configuration.
  config.windows.push_back(main);

  config.capabilities.push_back(default_capability());
  // Captures nothing, so it stays usable after this function returns; a path with no file of its
  // own falls back to an index page.
  config.assets = [](std::string_view path) { return resolve_asset(path); };
  // The size is passed explicitly because PNG data contains zero bytes, so a zero cannot mark its
  // end.
  config.default_icon_png.assign(reinterpret_cast<const char*>(embedded::kIconPng), embedded::kIconPngSize);
  return config;
}

}  // namespace qv::config
