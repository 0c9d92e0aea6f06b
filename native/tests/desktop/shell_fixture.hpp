// One desktop app per test process (GTK starts once), with helpers that drive its main loop
// and run scripts in its pages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop::testing {

struct Call {
  std::string name;
  std::string label;
  Json args;
};

struct Recorder {
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<std::string> shortcuts;
  std::vector<std::string> menu_ids;
  std::size_t windows_at_state = 99;
  std::size_t windows_at_setup = 0;
  int setup_runs = 0;

  std::vector<Call> calls_snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

Recorder& recorder();
// The app, started on first use with the built-in configuration and a recording builder.
DesktopApp& app();

// Runs the main loop until `done` holds or the timeout passes; answers the last `done()`, read
// once per turn (a condition on the X server may change without a turn of the loop).
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs `body` as an async function in the page of `label` once its bridge exists; answers the
// awaited result as JSON text ("" when the script failed).
std::string page(const std::string& label, const std::string& body);

// page() parsed: null when the script failed.
nlohmann::json page_json(const std::string& label, const std::string& body);

// A function body that settles the promise `expression` into {ok, value} or {ok: false, error}.
std::string settle(const std::string& expression);

// A window of the app whose page has loaded and defined the bridge.
std::shared_ptr<DesktopWindow> ready_window(const std::string& label);

// Waits until the window's view has finished loading `uri`.
bool wait_loaded(DesktopWindow& window, const std::string& uri_prefix);
// Runs `body` in whatever page the window shows.
std::string run_in_page(DesktopWindow& window, const std::string& body);

}  // namespace qv::platform::desktop::testing
