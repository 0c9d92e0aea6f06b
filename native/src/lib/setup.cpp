/*
 * Prepares the running application: shortcut, data move, clean-up, menu, close handling, tray and,
 * on request, the stealth test. A failed shortcut is only logged, while a failed menu or tray ends
 * the set-up with its error. The surroundings come in through SetupEnv, so the same steps can run
 * with other values.
 */
#include "lib/setup.hpp"

#include <cstdlib>

#include "asr/download.hpp"
#include "lib/log.hpp"
#include "lib/menu.hpp"
#include "lib/migrate.hpp"
#include "lib/tray.hpp"
#include "util/utf8.hpp"

namespace qv {

namespace {

void register_screenshot_shortcut(platform::App& app) {
  if (auto r = app.register_shortcut(kScreenshotShortcut); !r)
    log::get(log::kLib)->warn("[shortcut] failed to register screenshot shortcut: {}", r.error().message());
}

void on_main_window_event(platform::Window& main, const platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  // The callback may be unset, and calling an empty std::function would throw.
  if (event.prevent_close) event.prevent_close();
  (void)main.hide();
}

}  // namespace

std::optional<std::string> stealth_test_variable(const char* value) {
  // Text that is not valid UTF-8 is treated as if the variable were unset.
  if (value == nullptr || !utf8::valid(value)) return std::nullopt;
  return std::string(value);
}

Result<void> setup_app(platform::App& app) {
  SetupEnv env;
  env.migrate = [] { migrate_data_dir(); };
  env.stealth_test = stealth_test_variable(std::getenv("QV_STEALTH_TEST"));
  return setup_app_with(app, env);
}

Result<void> setup_app_with(platform::App& app, const SetupEnv& env) {
  register_screenshot_shortcut(app);
  if (env.migrate) env.migrate();
  // After the move, which may bring a store along; before any command can start a download.
  asr::remove_download_leftovers(app);

  if (auto r = build_app_menu(app); !r) return r;

  if (auto main = app.get_window("main")) {
    // The window stores this handler, so a shared pointer in it would keep the window alive
    // through itself.
    std::weak_ptr<platform::Window> weak = main;
    main->on_window_event([weak](const platform::WindowEvent& event) {
      if (auto w = weak.lock()) on_main_window_event(*w, event);
    });
  }

  if (auto r = build_tray_icon(app); !r) return r;

  // Being set is enough to open the test; a value of "0" opens it with stealth off.
  if (env.stealth_test) {
    bool stealth_on = parse_stealth_flag(*env.stealth_test);
    auto handle = app.shared_from_this();
    // The test blocks and sleeps, so it runs as a task and set-up can finish.
    handle->spawn([handle, stealth_on, sleep = env.sleep] { auto_open_stealth_test(handle, stealth_on, sleep); });
  }
  return {};
}

void on_screenshot_shortcut(platform::App& app, const std::string& accelerator,
                            platform::ShortcutState state) {
  // Ignoring the release makes one key press emit one event.
  if (state != platform::ShortcutState::Pressed) return;
  (void)app.emit("screenshot-requested", nullptr);
}

}  // namespace qv
