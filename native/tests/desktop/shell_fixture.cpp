/*
 * Keeps one application alive for the whole test process and lets tests wait on it by turning the
 * GLib main loop themselves. The first use starts it with a builder whose hooks write what they
 * see into a shared recorder, under its mutex. Page helpers build on the waiting helper: they wait
 * for the window and its load, hand WebKit a script, then turn the loop until the callback has
 * stored the answer as JSON text. Application callbacks can therefore run inside any helper that
 * waits.
 */
#include "shell_fixture.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <variant>

#include "config/app_config.hpp"
#include "lib/commands.hpp"

namespace qv::platform::desktop::testing {

namespace {

// Bodies that throw instead of answering, through the application's dispatcher.
const qv::Command kThrowingCommands[] = {
    {"throw_on_main", qv::Runs::MainThread,
     [](const qv::Call&) -> Result<Json> { throw std::runtime_error("thrown on the main thread"); }},
    {"throw_in_task", qv::Runs::Task,
     [](const qv::Call&) -> Result<Json> { throw std::runtime_error("thrown in a task"); }},
    {"throw_nested_in_task", qv::Runs::Task,
     [](const qv::Call&) -> Result<Json> {
       try {
         throw std::runtime_error("inner cause");
       } catch (...) {
         // Has to be called inside the catch block: it attaches the exception being handled, and
         // outside there would be no inner cause to attach.
         std::throw_with_nested(std::runtime_error("outer message"));
       }
     }},
};

Builder recording_builder() {
  Builder b;
  // Keeps the type the bridge has when this script runs, "undefined" if it is not there yet, so a
  // test can check the order afterwards.
  b.init_scripts.emplace_back("window.__initSawBridge = typeof window.__QV__;");
  b.register_state = [](App& a) {
    std::lock_guard lock(recorder().mutex);
    recorder().windows_at_state = a.windows().size();
  };
  b.setup = [](App& a) -> Result<void> {
    std::lock_guard lock(recorder().mutex);
    recorder().windows_at_setup = a.windows().size();
    ++recorder().setup_runs;
    return {};
  };
  b.on_shortcut = [](App&, const std::string& accelerator, ShortcutState state) {
    std::lock_guard lock(recorder().mutex);
    recorder().shortcuts.push_back(accelerator + (state == ShortcutState::Pressed ? " pressed" : " released"));
  };
  b.commands = [](Invocation&& inv) {
    // Null when the arguments are not JSON; the call is then recorded with a null value.
    const Json* args = std::get_if<Json>(&inv.args);
    {
      // The lock ends with this block, before any command runs or answers, so a handler that uses
      // the recorder cannot deadlock on it. Recording also has to come before inv is moved from.
      std::lock_guard lock(recorder().mutex);
      recorder().calls.push_back({inv.name, inv.window_label, args ? *args : Json()});
    }
    if (inv.name == "echo") {
      inv.responder.resolve(args ? args->dump() : "null");
      return true;
    }
    if (inv.name == "fail") {
      inv.responder.reject(Json("it failed"));
      return true;
    }
    if (inv.name == "echo_from_task") {
      // The task may run after this handler has returned, so it shares ownership of the
      // invocation. It reads owned->args because args points into inv, which has been moved from.
      auto owned = std::make_shared<Invocation>(std::move(inv));
      owned->app->spawn([owned] { owned->responder.resolve(std::get<Json>(owned->args).dump()); });
      return true;
    }
    // Falling through relies on inv being left intact when no throwing command matches, since the
    // same invocation is then passed on.
    if (qv::dispatch(kThrowingCommands, std::move(inv))) return true;
    // The application's own commands, for the ones that need no application state.
    return qv::dispatch_command(std::move(inv));
  };
  return b;
}

struct PageResult {
  bool done = false;
  std::string json;
};

// Leaves json empty when the script fails, which callers can tell from "null", the text for a
// result that has no JSON form, such as undefined.
void on_page_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<PageResult*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    ADD_FAILURE() << "page script failed: " << error->message;
    g_error_free(error);
  } else if (value != nullptr) {
    gchar* json = jsc_value_to_json(value, 0);
    out->json = json != nullptr ? json : "null";
    g_free(json);
    g_object_unref(value);
  }
  // Set on failure too, so run_in_page stops waiting at once instead of running into its timeout.
  out->done = true;
}

}  // namespace

std::string run_in_page(DesktopWindow& window, const std::string& body) {
  PageResult result;
  // The answer is delivered by the main loop, so it can only arrive while the wait below turns it.
  webkit_web_view_call_async_javascript_function(window.web_view(), body.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_page_result, &result);
  EXPECT_TRUE(pump_until([&] { return result.done; })) << "no answer from the page: " << body;
  return result.json;
}

Recorder& recorder() {
  static Recorder r;
  return r;
}

DesktopApp& app() {
  // The static keeps a reference until the process ends, so the returned reference stays valid
  // between tests. Nothing that runs during the start may call app(), as that would re-enter this
  // initialiser.
  static std::shared_ptr<DesktopApp> instance = [] {
    auto started = DesktopApp::start(config::build_app_config(), recording_builder());
    if (auto* failure = std::get_if<DesktopApp::StartError>(&started)) {
      ADD_FAILURE() << "start failed: " << failure->error.full();
      // Without an application there is nothing to return a reference to, so the whole test
      // process ends here.
      std::abort();
    }
    return std::get<std::shared_ptr<DesktopApp>>(started);
  }();
  return *instance;
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  app();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Wakes the blocking iteration so the deadline is seen even when nothing happens.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  // Read before the first turn, so a condition that already holds returns without running the
  // loop.
  bool held = done();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    // Blocks until some source is ready, at the latest the tick. With a 50 ms timeout and an idle
    // loop it wakes near 20, 40 and 60 ms, then gives up.
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  // The tick's callback asks to continue each time, so without this every wait would leave one
  // more timer behind.
  g_source_remove(tick);
  return held;
}

std::shared_ptr<DesktopWindow> ready_window(const std::string& label) {
  std::shared_ptr<DesktopWindow> window;
  EXPECT_TRUE(pump_until([&] { return (window = app().find_window(label)) != nullptr; })) << label;
  if (!window) return nullptr;
  // The bridge exists once a finished load left a page behind.
  EXPECT_TRUE(wait_loaded(*window, "qv://app/")) << label << " did not load";
  // A window appears once its page has drawn.
  EXPECT_TRUE(pump_until([&] { return !window->awaiting_page(); })) << label << " was not shown";
  return window;
}

bool wait_loaded(DesktopWindow& window, const std::string& uri_prefix) {
  return pump_until([&] {
    WebKitWebView* view = window.web_view();
    const char* uri = webkit_web_view_get_uri(view);
    // A view that has not begun loading is not "loading" either, so progress and address are
    // checked as well.
    return !webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) >= 1.0 &&
           uri != nullptr && g_str_has_prefix(uri, uri_prefix.c_str());
  });
}

std::string page(const std::string& label, const std::string& body) {
  auto window = ready_window(label);
  if (!window) return "";
  return run_in_page(*window, body);
}

nlohmann::json page_json(const std::string& label, const std::string& body) {
  auto text = page(label, body);
  // Parsing empty text would throw, so a failed script becomes a null value here.
  return text.empty() ? nlohmann::json() : nlohmann::json::parse(text);
}

// A rejected promise would reach on_page_result as a script error and fail the test; turning it
// into a value lets a test examine the rejection. An undefined value becomes null because JSON
// would drop the key.
std::string settle(const std::string& expression) {
  return "return (" + expression +
         ").then(function (v) { return {ok: true, value: v === undefined ? null : v}; },"
         " function (e) { return {ok: false, error: e}; });";
}

}  // namespace qv::platform::desktop::testing
