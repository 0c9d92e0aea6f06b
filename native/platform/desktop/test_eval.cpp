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

// Written beside and renamed, so that a reader never sees half an answer.
void write_answer(const fs::path& path, const std::string& json) {
  fs::path partial = path;
  partial += ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << json;
  }
  std::error_code ec;
  fs::rename(partial, path, ec);
  if (ec) shell_log()->warn("[shell] test eval: cannot write {}: {}", path.string(), ec.message());
}

std::string error_json(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

void on_result(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<fs::path> answer(static_cast<fs::path*>(data));
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  if (error) return write_answer(*answer, error_json(error->message));
  GCharPtr json(value ? jsc_value_to_json(value.get(), 0) : nullptr);
  write_answer(*answer, json ? json.get() : "null");
}

void run_request(DesktopApp& app, const fs::path& script_path) {
  const std::string label = script_path.stem().string();
  fs::path answer = script_path.parent_path() / (label + ".json");
  std::stringstream body;
  body << std::ifstream(script_path, std::ios::binary).rdbuf();
  std::error_code ec;
  fs::remove(script_path, ec);
  auto window = app.find_window(label);
  if (!window || !window->is_open()) return write_answer(answer, error_json("no window " + label));
  const std::string text = body.str();
  auto pending = std::make_unique<fs::path>(std::move(answer));
  webkit_web_view_call_async_javascript_function(window->web_view(), text.c_str(), static_cast<gssize>(text.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_result, pending.release());
}

void run_requests(TestEval::Watch& watch) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(watch.dir, ec))
    if (entry.path().extension() == ".js") run_request(*watch.app, entry.path());
}

void on_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  run_requests(*static_cast<TestEval::Watch*>(data));
}

}  // namespace

TestEval::~TestEval() {
  if (monitor_) g_signal_handlers_disconnect_by_data(monitor_.get(), &watch_);
}

std::unique_ptr<TestEval> start_test_eval(DesktopApp& app) {
  const char* dir = std::getenv(kTestEvalEnv);
  if (dir == nullptr || *dir == '\0') return nullptr;
  shell_log()->warn("[shell] test eval hook watching {}", dir);
  auto eval = std::make_unique<TestEval>(TestEval::Watch{&app, dir});
  auto file = adopt(g_file_new_for_path(dir));
  GError* raw = nullptr;
  // Requests arrive by rename: woken by the directory's changes, not by polling it.
  eval->monitor_ = adopt(g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw));
  GErrorPtr error(raw);
  if (!eval->monitor_) {
    shell_log()->warn("[shell] test eval: cannot watch {}: {}", dir, error ? error->message : "unknown error");
    return nullptr;
  }
  g_signal_connect(eval->monitor_.get(), "changed", G_CALLBACK(on_changed), &eval->watch_);
  run_requests(eval->watch_);
  return eval;
}

}  // namespace qv::platform::desktop
