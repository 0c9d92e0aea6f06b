// Runs the application's set-up step and commands on the desktop backend and drives it
// from its own pages: opens the overlay by command, excludes it from capture, then
// presses Ctrl+Shift+S with xdotool and waits for both pages to hear "screenshot-requested".
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/setup.hpp"
#include "platform/desktop/desktop_app.hpp"

namespace {

using qv::platform::Json;
using namespace std::chrono_literals;

// Placed in every page: listens for the event and reports what the page sees.
constexpr const char* kProbeScript = R"JS(
(function () {
  function report(message) { return window.__QV__.invoke('e2e_report', message); }
  function start() {
    var qv = window.__QV__;
    qv.listen('screenshot-requested', function (e) {
      report({ label: qv.label, event: 'screenshot-requested', payload: e.payload === undefined ? 'undefined' : e.payload });
    }).then(function () { return report({ label: qv.label, event: 'listening' }); });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start); else start();
})();
)JS";

// A command called from the "main" page; its answer comes back as a report.
std::string call_from_page(const std::string& tag, const std::string& command, const Json& args) {
  // Doubled braces come out as single ones in the script. The tag and command are pasted between
  // single quotes without escaping, so they must not contain quotes or backslashes; the arguments
  // are JSON and stand as a JavaScript literal.
  return fmt::format(
      "window.__QV__.invoke('{1}', {2}).then("
      "function (v) {{ return window.__QV__.invoke('e2e_report', {{ label: 'main', event: '{0}', payload: v }}); }}, "
      "function (e) {{ return window.__QV__.invoke('e2e_report', {{ label: 'main', event: '{0}', error: String(e) }}); }});",
      tag, command, args.dump());
}

// Passes reports from the command handler to the thread that drives the test, with the mutex
// guarding the list. Reports are never removed, so one that arrives before its wait is still
// found. For the same reason each page call needs a tag of its own: a reused tag would return the
// earlier answer.
class Probe {
 public:
  void report(const Json& message) {
    std::lock_guard lock(mutex_);
    reports_.push_back(message);
    cv_.notify_all();
  }

  // The first report of this event from this page.
  std::optional<Json> wait(const std::string& label, const std::string& event, std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<Json> found;
    // The condition is tested before sleeping and again after each wake-up, so an early report
    // returns at once and an unrelated one does not end the wait.
    cv_.wait_for(lock, timeout, [&] {
      for (const auto& r : reports_)
        if (r.value("label", "") == label && r.value("event", "") == event) {
          // Copied, because a later report may make the vector reallocate once the lock is
          // released.
          found = r;
          return true;
        }
      return false;
    });
    return found;
  }

  std::size_t count(const std::string& event) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : reports_) n += r.value("event", "") == event;
    return n;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Json> reports_;
};

// Returns the failing exit status, so a step can report and leave in one statement.
int fail(const std::string& why) {
  std::fprintf(stderr, "E2E FAILED: %s\n", why.c_str());
  return 1;
}

// Calls a command from the main page and returns its report.
std::optional<Json> page_call(qv::platform::App& app, Probe& probe, const std::string& tag,
                              const std::string& command, const Json& args) {
  auto main = app.get_window("main");
  if (!main || !main->eval(call_from_page(tag, command, args))) return std::nullopt;
  return probe.wait("main", tag, 30s);
}

// The steps build on each other, and the first failure ends the run. Both pages must report
// "listening" before the key is pressed, since an event sent earlier would find no listener.
int drive(qv::platform::App& app, Probe& probe) {
  if (!probe.wait("main", "listening", 60s)) return fail("the main page never listened");

  auto opened = page_call(app, probe, "open-1", "open_copilot_window", Json::object());
  if (!opened || opened->contains("error") || !(*opened)["payload"].is_null())
    return fail("open_copilot_window: " + (opened ? opened->dump() : "no answer"));
  if (!probe.wait("copilot", "listening", 60s)) return fail("the overlay page never listened");

  auto again = page_call(app, probe, "open-2", "open_copilot_window", Json::object());
  if (!again || !(*again)["payload"].is_null()) return fail("second open_copilot_window failed");
  // The main window and one overlay: opening again must not add a third.
  if (app.windows().size() != 2) return fail(fmt::format("{} windows after two opens", app.windows().size()));

  auto excluded = page_call(app, probe, "exclude", "set_window_capture_excluded",
                            Json{{"label", "copilot"}, {"excluded", true}});
  if (!excluded || !(*excluded)["payload"].is_null()) return fail("set_window_capture_excluded failed");
  // Looks at the native window's own state as well, so the command's answer alone does not pass
  // this step.
  auto native = app.get_window("copilot")->ns_window();
  if (!native || !*native || (*native)->sharing_type() != 0) return fail("the overlay is not excluded");

  // Sends the keys through the X server, so the press takes the route of a real one, through the
  // shortcut handler given to the builder.
  if (std::system("xdotool key ctrl+shift+s") != 0) return fail("xdotool failed");
  for (const char* label : {"main", "copilot"}) {
    auto heard = probe.wait(label, "screenshot-requested", 30s);
    if (!heard) return fail(fmt::format("'{}' did not hear screenshot-requested", label));
    if (!(*heard)["payload"].is_null()) return fail(fmt::format("payload {}", heard->dump()));
  }
  // Counted after both pages have answered: one report each makes two, and a third would mean that
  // the press was delivered twice.
  if (probe.count("screenshot-requested") != 2)
    return fail(fmt::format("{} screenshot-requested reports for one press", probe.count("screenshot-requested")));
  std::fprintf(stderr, "E2E PASSED\n");
  return 0;
}

}  // namespace

int main() {
  qv::log::install_from_env();
  // Shared by the command handler and the set-up step, which hands it on to the task, so it lives
  // as long as any of them.
  auto probe = std::make_shared<Probe>();

  qv::platform::Builder builder;
  builder.init_scripts.emplace_back(kProbeScript);
  builder.on_shortcut = qv::on_screenshot_shortcut;
  builder.register_state = [](qv::platform::App& app) { app.manage(std::make_shared<qv::AppState>()); };
  builder.commands = [probe](qv::platform::Invocation&& inv) {
    if (inv.name != "e2e_report") return qv::dispatch_command(std::move(inv));
    // Arguments that are not JSON are not recorded, but the call is still resolved below so that
    // the page's promise settles.
    if (const auto* args = std::get_if<Json>(&inv.args)) probe->report(*args);
    inv.responder.resolve("null");
    return true;
  };
  builder.setup = [probe](qv::platform::App& app) -> qv::Result<void> {
    // A failed set-up returns its error before the driving task is started.
    if (auto r = qv::setup_app(app); !r) return r;
    auto handle = app.shared_from_this();
    // drive() blocks while it waits for the pages, so it runs as a task and set-up can return. The
    // captured handle keeps the application alive meanwhile, and the result, 0 or 1, is passed to
    // exit.
    handle->spawn([handle, probe] { handle->exit(drive(*handle, *probe)); });
    return {};
  };
  qv::platform::desktop::run_app(qv::config::build_app_config(), std::move(builder));
}
