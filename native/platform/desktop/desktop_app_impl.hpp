// The desktop App: GTK main loop, one WebKit context for every window, the task runtime.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/desktop/desktop_window.hpp"
#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/task_pool.hpp"
#include "platform/shell.hpp"

namespace qv::platform::desktop {

class AppInstance;
class Tray;
class Shortcuts;

// $XDG_DATA_HOME or $HOME/.local/share, joined with the identifier.
Result<std::filesystem::path> data_dir_for(std::string_view identifier);

// When a web process gives memory back: a limit, two fractions of it (caches past the first,
// compiled code too past the second) and how often it checks.
struct WebProcessMemory {
  guint limit_mb;
  double conservative;
  double strict;
  double check_s;
};
inline constexpr WebProcessMemory kWebProcessMemory{64, 0.33, 0.6, 30};

using MemoryPressureSettingsPtr =
    std::unique_ptr<WebKitMemoryPressureSettings, decltype(&webkit_memory_pressure_settings_free)>;
MemoryPressureSettingsPtr web_process_memory_settings();

class DesktopApp final : public App {
 public:
  // Initialises GTK on the calling thread (which becomes the main thread), installs services
  // and state, creates the configured windows and runs the set-up step. The errors name the
  // failed stage; see run_app for how they end the process.
  struct StartError {
    enum class Stage { Build, Setup } stage;
    Error error;
  };
  // Another instance of the application runs and was asked to come forward instead.
  struct HandedOver {};
  static std::variant<std::shared_ptr<DesktopApp>, StartError, HandedOver> start(AppConfig config, Builder builder);

  DesktopApp(AppConfig config, Builder builder);
  ~DesktopApp() override;

  // Runs the GTK main loop until `exit`; answers the exit status.
  int run();

  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;
  Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) override;
  Result<void> emit(std::string_view event, const Json& payload) override;
  void listen(std::string event, Listener listener) override;
  Result<void> run_on_main_thread(std::function<void()> fn) override;
  bool is_main_thread() const override;
  void spawn(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> job) override;
  Result<std::filesystem::path> app_data_dir() override;
  const AppConfig& config() const override { return config_; }
  Result<void> register_shortcut(std::string_view accelerator) override;
  Result<void> set_app_menu(std::vector<MenuItem> menu,
                            std::function<void(const std::string& id)> handler) override;
  Result<void> create_tray(std::string tooltip, std::vector<MenuItem> menu,
                           std::function<void(const std::string& id)> handler) override;
  Result<void> open_url(std::string_view url) override;
  void exit(int code) override;

  // --- main thread ---
  std::shared_ptr<DesktopWindow> find_window(std::string_view label);
  // The active window, else "main", else any window; null without windows.
  std::shared_ptr<DesktopWindow> focused_window();
  void remove_window(const std::string& label);
  // A later start of the application: shows what Hide hid, then shows, restores and focuses "main".
  void bring_forward();
  // A command call from the page of `label`.
  void invoke(const std::string& label, std::string name, Json args, Responder responder);
  WebKitWebContext* web_context() const { return context_.get(); }
  WebKitSettings* web_settings() const { return settings_.get(); }
  // Transparent views draw through the compositing path where it repaints them cleanly (see
  // init_web_context); elsewhere these are web_settings().
  WebKitSettings* transparent_web_settings() const { return transparent_settings_.get(); }
  const std::vector<std::string>& init_scripts() const { return builder_.init_scripts; }

 private:
  void init_web_context();
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  Result<std::shared_ptr<Window>> create_window_now(const WindowConfig& config);
  std::vector<std::shared_ptr<DesktopWindow>> window_list();

  AppConfig config_;
  Builder builder_;
  TaskPool tasks_{4, TaskPool::Growth::WhileWaiting};
  TaskPool blocking_{0, TaskPool::Growth::OnDemand};
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitSettings> settings_;
  GObjectPtr<WebKitSettings> transparent_settings_;
  bool views_composite_ = false;  // the shared views have moved to the compositing path
  gulong composited_handler_ = 0;

  std::mutex mutex_;  // windows_ and listeners_
  std::vector<std::shared_ptr<DesktopWindow>> windows_;
  std::map<std::string, std::vector<Listener>> listeners_;

  std::unique_ptr<Shortcuts> shortcuts_;  // main thread
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<AppInstance> instance_;
  GObjectPtr<GtkAccelGroup> accelerators_;  // the application menu's keys, in every window

  std::atomic<int> exit_code_{0};
  std::atomic<bool> exit_requested_{false};
  std::atomic<bool> running_{false};
};

}  // namespace qv::platform::desktop
