/*
 * Opens the overlay window and runs the stealth test, which turns the main window into a test page
 * and sets its capture exclusion. The test can start from a command or automatically after set-up;
 * both go through open_stealth_test_window, and waiting goes through a passed-in Sleep.
 */
#include "lib/windows.hpp"

#include <future>
#include <thread>

#include "config/app_config.hpp"
#include "lib/log.hpp"
#include "stealth/stealth.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kStealthTestDelay{200};
constexpr std::chrono::milliseconds kStealthTestPause{1500};

platform::WindowConfig copilot_window_config() {
  platform::WindowConfig c;
  c.label = "copilot";
  c.url = "index.html";
  c.title = config::kProductName;
  c.width = 600;
  c.height = 700;
  c.min_width = 320;
  c.min_height = 240;
  c.resizable = true;
  c.decorations = false;
  c.transparent = true;
  c.always_on_top = true;
  c.visible = true;
  return c;
}

}  // namespace

// sleep_for resumes for the remaining time when a signal interrupts it.
void sleep_thread(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

Result<void> open_copilot_window(platform::App& app) {
  // An overlay that already exists counts as success and is neither shown nor focused here.
  if (app.get_window("copilot")) return {};
  auto window = app.create_window(copilot_window_config());
  if (!window) return std::move(window).error();
  (void)window.value()->set_focus();
  return {};
}

Result<void> open_stealth_test_window(platform::App& app, bool stealth_on, const Sleep& sleep) {
  auto main = app.get_window("main");
  if (!main) return Error("main window not found");
  // Runs before the window is moved or resized, so a failure leaves its geometry as it was.
  if (auto r = main->eval("window.location.href = 'stealth-test.html';"); !r) return r;

  (void)main->set_position(120, 120);
  (void)main->set_size(480, 360);
  (void)main->show();
  (void)main->set_focus();

  // The script only starts the navigation, so the pause gives the page time to load before the
  // capture state changes.
  sleep(kStealthTestPause);

  if (auto r = stealth::set_capture_excluded(app, *main, stealth_on); !r)
    return Error(r.error().message());
  return {};
}

// The match is exact: "ON" or "1 " means false.
bool parse_stealth_flag(std::string_view value) {
  return value == "1" || value == "on" || value == "true";
}

void auto_open_stealth_test(const std::shared_ptr<platform::App>& app, bool stealth_on,
                            const Sleep& sleep) {
  // Let the runtime run once before the test starts.
  auto yielded = std::make_shared<std::promise<void>>();
  auto done = yielded->get_future();
  app->spawn([yielded] { yielded->set_value(); });
  // Blocks until the spawned task has run, so the caller must not occupy the only thread able to
  // run it.
  done.wait();

  sleep(kStealthTestDelay);

  auto logger = log::get(log::kLib);
  if (auto r = open_stealth_test_window(*app, stealth_on, sleep))
    logger->info("[stealth-test] auto-opened (stealth_on={})", stealth_on);
  else
    logger->error("[stealth-test] auto-open failed: {}", r.error().message());
}

}  // namespace qv
