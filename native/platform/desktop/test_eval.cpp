/*
 * Runs scripts dropped into a watched directory inside the pages of the application's windows and
 * writes the results back as files. A change in the directory triggers a scan, each script is read
 * and removed, and its text goes to the web view of the window named by the file. The call is
 * asynchronous: on_result later writes the answer. The heap-allocated answer path is handed
 * through the C callback and freed there.
 */
#include "platform/desktop/test_eval.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {
namespace {

namespace fs = std::filesystem;

// Lives as long as the signal connection that carries it. The application is only borrowed and
// must outlive the monitor.
struct Watch {
  DesktopApp* app;
  fs::path dir;
};

// Written beside and renamed, so that a reader never sees half an answer.
void write_answer(const fs::path& path, const std::string& json) {
  fs::path partial = path;
  // For "main.json" this gives "main.json.part", whose extension is not ".js", so a scan does not
  // take it for a request.
  partial += ".part";
  {
    // The inner block closes the stream, and so flushes it, before the rename makes the file
    // visible under its final name.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << json;
  }
  std::error_code ec;
  fs::rename(partial, path, ec);
  if (ec) shell_log()->warn("[shell] test eval: cannot write {}: {}", path.string(), ec.message());
}

std::string error_json(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

void on_result(GObject* view, GAsyncResult* result, gpointer data) {
  // Takes back the path released by run_request, so it is freed on each way out.
  std::unique_ptr<fs::path> answer(static_cast<fs::path*>(data));
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error) return write_answer(*answer, error_json(error->message));
  GCharPtr json(value ? jsc_value_to_json(value.get(), 0) : nullptr);
  // A result without a JSON form is written as null, so the reader still gets valid JSON.
  write_answer(*answer, json ? json.get() : "null");
}

void run_request(DesktopApp& app, const fs::path& script_path) {
  const std::string label = script_path.stem().string();
  fs::path answer = script_path.parent_path() / (label + ".json");
  std::stringstream body;
  body << std::ifstream(script_path, std::ios::binary).rdbuf();
  std::error_code ec;
  // Removed before it runs, so that a later scan does not run the same request again. The removal
  // may itself wake the monitor; that scan then no longer finds this file.
  fs::remove(script_path, ec);
  auto window = app.find_window(label);
  if (!window || !window->is_open()) return write_answer(answer, error_json("no window " + label));
  const std::string text = body.str();
  auto pending = std::make_unique<fs::path>(std::move(answer));
  webkit_web_view_call_async_javascript_function(window->web_view(), text.c_str(), static_cast<gssize>(text.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_result, pending.release());
}

void run_requests(const Watch& watch) {
  std::error_code ec;
  // If the directory cannot be opened, the error code makes the iterator an end iterator and the
  // loop does nothing.
  for (const auto& entry : fs::directory_iterator(watch.dir, ec))
    if (entry.path().extension() == ".js") run_request(*watch.app, entry.path());
}

// The kind of event and the file concerned are ignored: each change rescans the whole directory,
// so merged events lose no request.
void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  run_requests(*static_cast<Watch*>(data));
}

void free_watch(gpointer data, GClosure*) { std::unique_ptr<Watch> owned(static_cast<Watch*>(data)); }

}  // namespace

GObjectPtr<GFileMonitor> start_test_eval(DesktopApp& app) {
  const char* dir = std::getenv(kTestEvalEnv);
  if (dir == nullptr || *dir == '\0') return nullptr;
  shell_log()->warn("[shell] test eval hook watching {}", dir);
  auto file = adopt(g_file_new_for_path(dir));
  GError* raw = nullptr;
  // Requests arrive by rename: woken by the directory's changes, not by polling it.
  auto monitor = adopt(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw));
  GErrorPtr error(raw);
  if (!monitor) {
    shell_log()->warn("[shell] test eval: cannot watch {}: {}", dir, error ? error->message : "unknown error");
    return nullptr;
  }
  auto watch = std::make_unique<Watch>(Watch{&app, dir});
  // Handles requests that were there before the watch began, for which no change would be
  // reported. The monitor already exists at this point, so later arrivals are covered by it.
  run_requests(*watch);
  // Ownership of the watch passes to the connection, and free_watch deletes it when the handler
  // goes away with the monitor.
  g_signal_connect_data(monitor.get(), "changed", G_CALLBACK(on_changed), watch.release(), free_watch,
                        GConnectFlags{});
  return monitor;
}

}  // namespace qv::platform::desktop
