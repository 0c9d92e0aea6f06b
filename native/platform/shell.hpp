// The desktop shell that the application code talks to: windows with web views,
// events, the main thread, the task runtime, managed state and platform services.
// Two backends implement it: desktop (GTK + WebKitGTK) and test (in memory).
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace qv::platform {

using Json = nlohmann::ordered_json;

// Stand-in for the window object that holds a sharing type (NSWindow).
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  // 0: kept out of capture, 1: read-only (capturable). Main thread only.
  virtual void set_sharing_type(std::uint64_t type) = 0;
  virtual std::uint64_t sharing_type() const = 0;
};

enum class WindowEventKind { CloseRequested, Destroyed, Other };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::Other;
  // Set for CloseRequested: keeps the window open.
  std::function<void()> prevent_close;
};

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // path of the embedded page
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool visible = true;
  bool focus = true;
  bool center = false;
  bool skip_taskbar = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  // Requests; safe from any thread (posted to the main thread when needed).
  virtual Result<void> eval(const std::string& script) = 0;
  virtual Result<void> set_position(double x, double y) = 0;  // logical units
  virtual Result<void> set_size(double width, double height) = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
  // Restores a minimized window; where show() already restores, that is enough.
  virtual Result<void> unminimize() { return show(); }

  // The native window behind this one (looked up on the main thread); may be null.
  virtual Result<std::shared_ptr<NativeWindow>> ns_window() = 0;

  // Handler for this window's events, called on the main thread.
  virtual void on_window_event(std::function<void(const WindowEvent&)> handler) = 0;
};

// A menu of the application menu or of the tray.
struct MenuItem {
  enum class Kind { Action, Separator, Submenu, Standard };
  Kind kind = Kind::Action;
  std::string id;     // handler id for Action; the standard action name for Standard
  std::string text;
  std::string accelerator;
  std::vector<MenuItem> children;  // Submenu
};

// Answers one command call exactly once.
class Responder {
 public:
  using Resolve = std::function<void(std::string json_text)>;
  using Reject = std::function<void(Json error)>;
  Responder(Resolve resolve, Reject reject) : resolve_(std::move(resolve)), reject_(std::move(reject)) {}

  void resolve(std::string json_text) {
    if (auto f = std::exchange(resolve_, nullptr)) f(std::move(json_text));
    reject_ = nullptr;
  }
  void reject(Json error) {
    if (auto f = std::exchange(reject_, nullptr)) f(std::move(error));
    resolve_ = nullptr;
  }

 private:
  Resolve resolve_;
  Reject reject_;
};

class App;

// One call of a native command from a page.
struct Invocation {
  std::string name;
  std::variant<Json, std::vector<std::uint8_t>> args;  // JSON or a binary body
  std::string window_label;                            // the calling web view's window
  std::shared_ptr<App> app;
  Responder responder;
};

// Answers true when it took the call; the shell answers "Command {} not found" otherwise.
using CommandHandler = std::function<bool(Invocation&&)>;

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> permissions;  // "group:operation", e.g. "window:set_size"

  bool allows(std::string_view window, std::string_view permission) const;
};

// An embedded file, served decompressed.
struct Asset {
  std::string body;
  std::string mime_type;
};
using AssetResolver = std::function<std::optional<Asset>(std::string_view path)>;

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
  AssetResolver assets;
  std::string default_icon_png;  // 32 x 32 RGBA PNG bytes
};

enum class ShortcutState { Pressed, Released };
class App;
using ShortcutHandler =
    std::function<void(App& app, const std::string& accelerator, ShortcutState state)>;

// What the application hands the shell before the event loop runs.
struct Builder {
  std::vector<std::string> init_scripts;              // placed in every page at document start
  ShortcutHandler on_shortcut;                        // every registered shortcut
  std::function<void(App&)> register_state;           // managed state, before any window
  CommandHandler commands;                            // the application's own commands
  std::function<Result<void>(App&)> setup;            // once the configured windows exist
};

class App : public std::enable_shared_from_this<App> {
 public:
  virtual ~App() = default;

  // Windows.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;
  // Creates a window on the main thread; from other threads it waits for the result.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config) = 0;

  // Emits to every web view and native listener; safe from any thread.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;
  using Listener = std::function<void(const Json& payload)>;
  virtual void listen(std::string event, Listener listener) = 0;

  // Runs at once on the main thread, otherwise posts to the event loop.
  virtual Result<void> run_on_main_thread(std::function<void()> fn) = 0;
  virtual bool is_main_thread() const = 0;
  // Detached task on the task runtime; blocking work on the blocking pool.
  virtual void spawn(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> job) = 0;

  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual const AppConfig& config() const = 0;

  virtual Result<void> register_shortcut(std::string_view accelerator) = 0;
  virtual Result<void> set_app_menu(std::vector<MenuItem> menu,
                                    std::function<void(const std::string& id)> handler) = 0;
  virtual Result<void> create_tray(std::string tooltip, std::vector<MenuItem> menu,
                                   std::function<void(const std::string& id)> handler) = 0;
  virtual Result<void> open_url(std::string_view url) = 0;
  // Ends the event loop and the process with this status.
  virtual void exit(int code) = 0;

  // Managed state and platform services, looked up by type.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    state_[std::type_index(typeid(T))] = std::move(value);
  }
  template <class T>
  std::shared_ptr<T> state() const {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    if (it == state_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex state_mutex_;
  std::map<std::type_index, std::any> state_;
};

}  // namespace qv::platform
