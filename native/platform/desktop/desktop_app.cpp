/*
 * Starts the application, keeps its windows and shared web settings, and runs the GTK loop until
 * exit. run_app calls start, which readies GTK, settles whether another instance runs, prepares
 * the web context, and only then opens windows and runs the setup step; run holds the loop, and
 * the process ends without normal teardown. Work from other threads that touches GTK is posted to
 * the main thread. mutex_ guards the window and listener lists, which are copied out before
 * callbacks run. Page commands enter through invoke, and emit carries events to native listeners
 * and pages.
 */
#include "platform/desktop/desktop_app.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string_view>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "platform/desktop/bridge.hpp"
#include "platform/desktop/bridge_script.hpp"
#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/desktop_env.hpp"
#include "platform/desktop/desktop_app_instance.hpp"
#include "platform/desktop/main_thread.hpp"
#include "platform/desktop/menu.hpp"
#include "platform/desktop/scheme.hpp"
#include "platform/desktop/services.hpp"
#include "platform/desktop/shell_log.hpp"
#include "platform/desktop/shortcut.hpp"
#include "platform/desktop/test_eval.hpp"
#include "platform/desktop/tray.hpp"
#include "platform/desktop/wayland_limits.hpp"

namespace qv::platform::desktop {

namespace {

// Text without a scheme, such as a plain path, parses to null and is refused. Lowercasing makes
// HTTPS: pass like https:, while file: stays refused.
bool is_openable(std::string_view url) {
  GCharPtr scheme(g_uri_parse_scheme(std::string(url).c_str()));
  if (!scheme) return false;
  std::string s = GCharPtr(g_ascii_strdown(scheme.get(), -1)).get();
  return s == "http" || s == "https" || s == "mailto" || s == "tel";
}

void set_default_icon(const std::string& png) {
  if (png.empty()) return;
  auto loader = adopt(gdk_pixbuf_loader_new());
  bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // The loader must be closed even after a failed write, so close is called first and the write
  // result is tested after it. The pixbuf is borrowed from the loader.
  if (gdk_pixbuf_loader_close(loader.get(), nullptr) && written)
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
}

}  // namespace

Result<std::filesystem::path> data_dir_for(std::string_view identifier) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is treated as unset, and HOME decides: /home/u with identifier app
  // gives /home/u/.local/share/app.
  if (xdg != nullptr && *xdg == '/') return std::filesystem::path(xdg) / identifier;
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local/share" / identifier;
  return Error("neither XDG_DATA_HOME nor HOME is set");
}

// WebKit keeps compiled code and caches while the machine has memory to spare, so an hour of
// answers left ~27 MiB more in the overlay's web process for good. Our pages start at 26-32 MB:
// every check gives caches back (cheap: idle CPU is unchanged), and past 38 MB compiled code too.
// WebKit checks every 30 s anyway; each check reads the process's memory map, so no more often.
MemoryPressureSettingsPtr web_process_memory_settings() {
  MemoryPressureSettingsPtr settings(webkit_memory_pressure_settings_new(), webkit_memory_pressure_settings_free);
  // With a limit of 64 MB, the conservative level is 64 * 0.33, about 21 MB, which a fresh page
  // already exceeds; the strict one is 64 * 0.6 = 38.4 MB.
  webkit_memory_pressure_settings_set_memory_limit(settings.get(), kWebProcessMemory.limit_mb);
  // WebKit refuses a conservative level at or above the strict one, so the strict one goes first.
  webkit_memory_pressure_settings_set_strict_threshold(settings.get(), kWebProcessMemory.strict);
  webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), kWebProcessMemory.conservative);
  webkit_memory_pressure_settings_set_poll_interval(settings.get(), kWebProcessMemory.check_s);
  return settings;
}

DesktopApp::DesktopApp(AppConfig config, Builder builder)
    : config_(std::move(config)), builder_(std::move(builder)) {}

DesktopApp::~DesktopApp() {
  if (!main_thread::is_current()) return;  // GTK objects belong to the main thread
  // The handler was connected with a raw pointer to this object, so it must be gone before the
  // object is.
  if (composited_handler_ != 0) g_signal_handler_disconnect(gdk_screen_get_default(), composited_handler_);
  instance_.reset();
  tray_.reset();
  shortcuts_.reset();
  // Loops over a copy, so a remove_window call during destruction cannot disturb the iteration.
  for (auto& w : window_list())
    if (w->is_open()) w->destroy_now();
}

std::variant<std::shared_ptr<DesktopApp>, DesktopApp::StartError, DesktopApp::HandedOver> DesktopApp::start(
    AppConfig config, Builder builder) {
  using Stage = StartError::Stage;
  const auto probe_display = apply_desktop_env_defaults();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return StartError{Stage::Build, Error(fmt::format("cannot open the display `{}`", display ? display : ""))
                                        .context("GTK could not be initialised")};
  }
  // From here the calling thread counts as the main thread, which ~DesktopApp also tests if the
  // start fails later.
  main_thread::claim();
  log_wayland_limits();
  auto app = std::make_shared<DesktopApp>(std::move(config), std::move(builder));
  // The callback holds the application weakly: instance_ is a member of it, so a strong pointer
  // would form a cycle and neither would be freed.
  app->instance_ = AppInstance::claim(app->config_.identifier, [weak = std::weak_ptr<DesktopApp>(app)] {
    if (auto self = weak.lock()) self->bring_forward();
  });
  // Decided before services, web context and windows exist, so a second start leaves without
  // having built them.
  if (app->instance_->role() == AppInstance::Role::HandedOver) return HandedOver{};
  install_services(*app);
  if (app->builder_.register_state) app->builder_.register_state(*app);
  app->init_web_context();
  set_default_icon(app->config_.default_icon_png);

  // The first failure ends the start, and the setup step does not run. That step comes after the
  // loop so it can look up the configured windows by label.
  for (const auto& window : app->config_.windows)
    if (auto r = app->create_window_now(window); !r)
      return StartError{Stage::Setup, std::move(r).error().context(fmt::format("create window '{}'", window.label))};
  if (app->builder_.setup)
    if (auto r = app->builder_.setup(*app); !r) return StartError{Stage::Setup, std::move(r).error()};
  return app;
}

// Must run before the first window is created. It ends in one of three states: no compositing
// possible, with one settings object shared for good; no compositor yet, with the same sharing
// plus a signal handler that waits for one; or a compositor present, with separate settings for
// transparent views.
void DesktopApp::init_web_context() {
  GObjectPtr<WebKitWebsiteDataManager> data;
  if (auto dir = app_data_dir()) {
    // Beside the data directory, not in it (as WebKit keeps its own folder on macOS), so
    // the data directory stays empty until the application writes to it.
    auto base = (dir->parent_path() / "webkit" / config_.identifier).string();
    // For identifier app and default directories under /home/u, storage goes to
    // /home/u/.local/share/webkit/app and the cache to /home/u/.cache/app/webview.
    auto cache = (std::filesystem::path(g_get_user_cache_dir()) / config_.identifier / "webview").string();
    data = adopt(WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                          base.c_str(), "base-cache-directory", cache.c_str(),
                                                          nullptr)));
  } else {
    shell_log()->warn("[shell] web storage stays in WebKit's default place: {}", dir.error().full());
    data = adopt(webkit_website_data_manager_new(nullptr));
  }
  auto memory = web_process_memory_settings();
  // Both properties can be set only at construction, hence g_object_new with the finished objects.
  context_ = adopt(WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                                   "memory-pressure-settings", memory.get(), nullptr)));
  register_app_scheme(context_.get(), config_.assets);

  settings_ = adopt(webkit_settings_new());
  // Software rendering: ~85 MB less per web view and no busy period after bursts of calls.
  webkit_settings_set_hardware_acceleration_policy(settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Software rendering blends each update of a transparent page over the old pixels, which a
  // compositor then shows; the compositing path replaces them, but only through the DMA-BUF
  // renderer. Without a compositor a transparent view shares the other views' process (a process
  // of its own costs ~100 MB there); when one starts, the shared views move to the compositing path.
  const char* no_dmabuf = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  // Unset and "0" leave the renderer on; any other value, even an empty one, counts as switched
  // off.
  const bool can_composite = no_dmabuf == nullptr || std::string_view(no_dmabuf) == "0";
  GdkScreen* screen = gdk_screen_get_default();
  if (!can_composite || !gdk_screen_is_composited(screen)) {
    // The same object, not an equal copy: create_window_now compares settings by address to decide
    // which views can share a process.
    transparent_settings_ = retain(settings_.get());
    if (can_composite)
      composited_handler_ = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
    return;
  }
  // A distinct object keeps transparent views from being picked as the related view in
  // create_window_now.
  transparent_settings_ = adopt(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(transparent_settings_.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
}

// The compositing path also repaints cleanly once the compositor has gone: the views stay on it.
void DesktopApp::on_composited_changed(GdkScreen* screen, gpointer data) {
  auto* self = static_cast<DesktopApp*>(data);
  // The signal also fires when a compositor stops, and the switch is made just once. Whenever this
  // handler is connected, transparent_settings_ is the same object as settings_, so changing
  // settings_ moves every view that uses either.
  if (!gdk_screen_is_composited(screen) || self->views_composite_) return;
  webkit_settings_set_hardware_acceleration_policy(self->settings_.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  self->views_composite_ = true;
}

int DesktopApp::run() {
  running_.store(true);
  auto test_eval = start_test_eval(*this);
  // An exit during setup had no loop to quit, so the loop is skipped. An exit after this test is
  // still honoured: running_ is already true, and the closure that exit posted calls gtk_main_quit
  // once the loop runs.
  if (!exit_requested_.load()) gtk_main();
  running_.store(false);
  main_thread::mark_ended();
  return exit_code_.load();
}

// Returns a copy so that callers can loop without holding mutex_, which is not recursive;
// find_window or remove_window inside such a loop would otherwise deadlock.
std::vector<std::shared_ptr<DesktopWindow>> DesktopApp::window_list() {
  std::lock_guard lock(mutex_);
  return windows_;
}

std::shared_ptr<DesktopWindow> DesktopApp::find_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (auto& w : windows_)
    if (w->label() == label) return w;
  return nullptr;
}

std::shared_ptr<Window> DesktopApp::get_window(std::string_view label) { return find_window(label); }

std::vector<std::shared_ptr<Window>> DesktopApp::windows() {
  std::lock_guard lock(mutex_);
  return {windows_.begin(), windows_.end()};
}

std::shared_ptr<DesktopWindow> DesktopApp::focused_window() {
  auto list = window_list();
  // Only this first choice is tested for being open; the fallbacks may return a closed window that
  // is still listed.
  for (auto& w : list)
    if (w->is_open() && gtk_window_is_active(w->gtk_window())) return w;
  if (auto main = find_window("main")) return main;
  return list.empty() ? nullptr : list.front();
}

void DesktopApp::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

void DesktopApp::bring_forward() {
  for (auto& w : window_list())
    if (w->is_open() && w->hidden_with_app()) w->show_now();
  // Windows hidden with the application are shown even if "main" is gone. Showing comes before
  // focusing, since a hidden window cannot take the focus.
  auto main = find_window("main");
  if (!main || !main->is_open()) return;
  main->show_now();
  gtk_window_deiconify(main->gtk_window());
  main->focus_now();
}

Result<std::shared_ptr<Window>> DesktopApp::create_window_now(const WindowConfig& config) {
  WebKitWebView* related = nullptr;
  {
    // The lock is dropped before DesktopWindow::create, which receives this object and may call
    // back into it. The label stays free meanwhile because windows are added on the main thread
    // alone.
    std::lock_guard lock(mutex_);
    for (auto& w : windows_) {
      if (w->label() == config.label)
        return Error(fmt::format("a window with label `{}` already exists", config.label));
      // A related view must share the other view's settings.
      if (related == nullptr && webkit_web_view_get_settings(w->web_view()) == settings_.get())
        related = w->web_view();
    }
  }
  auto window = DesktopWindow::create(*this, config, related);
  // Windows that exist when the menu is set get its keys in set_app_menu; later ones get them
  // here.
  if (accelerators_) window->set_accelerators(accelerators_.get());
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return std::shared_ptr<Window>(window);
}

Result<std::shared_ptr<Window>> DesktopApp::create_window(const WindowConfig& config) {
  // On the main thread the wait below would block the very loop that has to fulfil it, so the
  // window is created directly.
  if (main_thread::is_current()) return create_window_now(config);
  // A promise cannot be copied, so it sits behind a shared pointer that the posted closure can
  // hold.
  auto done = std::make_shared<std::promise<Result<std::shared_ptr<Window>>>>();
  auto answer = done->get_future();
  auto self = std::static_pointer_cast<DesktopApp>(shared_from_this());
  if (auto posted = main_thread::post([self, config, done] { done->set_value(self->create_window_now(config)); });
      !posted)
    return std::move(posted).error().context("create window");
  // Blocks until the main thread has run the closure, so the caller must not hold a lock that the
  // main thread needs.
  return answer.get();
}

Result<void> DesktopApp::emit(std::string_view event, const Json& payload) {
  std::string name(event);
  std::vector<Listener> listeners;
  {
    // Copying the listeners lets them run unlocked, so one may itself call listen or emit. One
    // added during this call first hears the next event.
    std::lock_guard lock(mutex_);
    if (auto it = listeners_.find(name); it != listeners_.end()) listeners = it->second;
  }
  // Native listeners run on the calling thread, before the script for the pages is posted.
  for (auto& l : listeners) l(payload);

  auto script = dispatch_script(name, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  auto self = std::static_pointer_cast<DesktopApp>(shared_from_this());
  // Open windows and their subscriptions are looked up when the closure runs, not when emit is
  // called.
  return main_thread::post([self, name, script] {
    for (auto& w : self->window_list())
      if (w->is_open() && w->listens(name)) w->eval_now(script);
  }).context(fmt::format("emit {}", name));
}

void DesktopApp::listen(std::string event, Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_[std::move(event)].push_back(std::move(listener));
}

Result<void> DesktopApp::run_on_main_thread(std::function<void()> fn) { return main_thread::post(std::move(fn)); }

bool DesktopApp::is_main_thread() const { return main_thread::is_current(); }

void DesktopApp::spawn(std::function<void()> task) { tasks_.submit(std::move(task)); }

void DesktopApp::spawn_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }

Result<std::filesystem::path> DesktopApp::app_data_dir() { return data_dir_for(config_.identifier); }

void DesktopApp::invoke(const std::string& label, std::string name, Json args, Responder responder) {
  // name is copied and not moved because the rejection below still needs it. That rejection is
  // also the answer when no command handler is set.
  Invocation invocation{name, std::move(args), label, shared_from_this(), std::move(responder)};
  // A handler that does not take the call leaves the invocation untouched.
  if (builder_.commands && builder_.commands(std::move(invocation))) return;
  invocation.responder.reject(Json(fmt::format("Command {} not found", name)));
}

Result<void> DesktopApp::register_shortcut(std::string_view accelerator) {
  if (!main_thread::is_current()) return Error("register_shortcut must be called on the main thread");
  // Created on the first registration. The callback may capture this because shortcuts_ is a
  // member and is reset in the destructor.
  if (!shortcuts_) {
    shortcuts_ = std::make_unique<Shortcuts>([this](const std::string& accel) {
      if (builder_.on_shortcut) builder_.on_shortcut(*this, accel, ShortcutState::Pressed);
    });
  }
  return shortcuts_->add(accelerator);
}

Result<void> DesktopApp::set_app_menu(std::vector<MenuItem> menu, std::function<void(const std::string& id)> handler) {
  if (!main_thread::is_current()) return Error("set_app_menu must be called on the main thread");
  auto main = find_window("main");
  if (!main || !main->is_open()) return Error("the application menu needs the window 'main'");
  auto accelerators = adopt(gtk_accel_group_new());
  // Built before anything is replaced, so a failed build leaves the current menu and its keys in
  // place.
  auto bar = build_menu_bar(*this, menu, std::move(handler), accelerators.get());
  if (!bar) return std::move(bar).error().context("build the application menu");
  main->set_menu_bar(bar->get());
  accelerators_ = std::move(accelerators);
  // GTK accelerator groups work per window, so the others need the group too, although only "main"
  // shows the bar.
  for (auto& w : window_list())
    if (w->is_open()) w->set_accelerators(accelerators_.get());
  return {};
}

Result<void> DesktopApp::create_tray(std::string tooltip, std::vector<MenuItem> menu,
                                     std::function<void(const std::string& id)> handler) {
  if (!main_thread::is_current()) return Error("create_tray must be called on the main thread");
  auto tray = Tray::create(*this, tooltip, menu, std::move(handler));
  if (!tray) return std::move(tray).error();
  // The old tray is replaced only once the new one exists, so a failure keeps it.
  tray_ = std::move(*tray);
  return {};
}

Result<void> DesktopApp::open_url(std::string_view url) {
  if (!is_openable(url))
    return Error(fmt::format("refusing to open `{}`: only http, https, mailto and tel addresses open", url));
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return Error(fmt::format("open `{}`: {}", url, error ? error->message : "no handler"));
  }
  return {};
}

void DesktopApp::exit(int code) {
  // Stored before the request flag, so once run sees the flag this code is already there. A later
  // call overwrites it.
  exit_code_.store(code);
  exit_requested_.store(true);
  (void)main_thread::post([this] {
    // Tested on the main thread when the closure runs, because gtk_main_quit is valid only inside
    // a running loop.
    if (running_.load()) gtk_main_quit();
  });
}

namespace {

[[noreturn]] void end_process(int code) {
  // _exit runs no exit handlers and flushes no streams, so log and stdio buffers are written out
  // by hand first.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
  // Workers and WebKit's threads are not joined: the process ends as it stands.
  _exit(code);
}

}  // namespace

void run_app(AppConfig config, Builder builder) {
  auto started = DesktopApp::start(std::move(config), std::move(builder));
  if (std::holds_alternative<DesktopApp::HandedOver>(started)) {
    shell_log()->info("[shell] the application already runs: brought it forward");
    end_process(0);
  }
  if (auto* failure = std::get_if<DesktopApp::StartError>(&started)) {
    if (failure->stage == DesktopApp::StartError::Stage::Setup)
      std::fprintf(stderr, "Failed to setup app: %s\n", failure->error.full().c_str());
    else
      std::fprintf(stderr, "error while running the application: %s\n", failure->error.full().c_str());
    // Both stages end with status 101; only the message tells them apart.
    end_process(101);
  }
  auto app = std::get<std::shared_ptr<DesktopApp>>(std::move(started));
  // end_process does not return, so app is still alive when the process ends and ~DesktopApp does
  // not run on this path.
  end_process(app->run());
}

}  // namespace qv::platform::desktop
