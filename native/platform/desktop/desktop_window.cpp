#include "platform/desktop/desktop_window.hpp"

#include <cmath>
#include <cstdlib>
#include <random>
#include <tuple>

#include <fmt/format.h>

#include "platform/desktop/bridge.hpp"
#include "platform/desktop/bridge_script.hpp"
#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/desktop_env.hpp"
#include "platform/desktop/main_thread.hpp"
#include "platform/desktop/scheme.hpp"
#include "platform/desktop/shell_log.hpp"
#include "platform/desktop/x11_background.hpp"
#include "platform/desktop/x11_frame.hpp"

namespace qv::platform::desktop {

namespace {

// A toplevel is owned by GTK's window list: releasing it means destroying it.
struct DestroyToplevel {
  void operator()(GtkWidget* window) const {
    gtk_widget_destroy(window);
    g_object_unref(window);
  }
};

// 128 random bits as hex.
std::string random_token() {
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", random());
  return token;
}

// How long a window waits for its page to ask to be shown: from the page's load, and at most
// from the window's creation (a page that never loads).
constexpr guint kShowFallbackMs = 3000;
constexpr guint kShowFallbackUnloadedMs = 15000;

bool has_scheme(std::string_view uri, std::string_view scheme) {
  return uri.size() > scheme.size() && uri[scheme.size()] == ':' &&
         g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0;
}

}  // namespace

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool link_or_form) {
  const bool web = has_scheme(uri, "http") || has_scheme(uri, "https") || has_scheme(uri, "mailto");
  if (new_window) return web ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
  if (uri.starts_with(std::string(kOrigin) + "/"))
    // A followed link or a form would load the page again and end what it was doing.
    return link_or_form ? NavigationVerdict::Refuse : NavigationVerdict::Load;
  return web && link_or_form ? NavigationVerdict::OpenInBrowser : NavigationVerdict::Refuse;
}

struct DesktopWindow::Gui {
  std::unique_ptr<GtkWidget, DestroyToplevel> window;
  GtkWidget* box = nullptr;  // owned by the window
  GObjectPtr<WebKitUserContentManager> content;
  GObjectPtr<WebKitWebView> view;
  GObjectPtr<GtkWidget> menu_bar;
  GObjectPtr<GtkAccelGroup> accelerators;
  guint show_fallback = 0;  // timer source, or 0

  // Main thread. Our handlers (connected with `owner` as data) go before the widgets do.
  static void release(std::unique_ptr<Gui> gui, const void* owner) {
    auto* data = const_cast<void*>(owner);
    g_signal_handlers_disconnect_by_data(gui->window.get(), data);
    g_signal_handlers_disconnect_by_data(gui->view.get(), data);
    g_signal_handlers_disconnect_by_data(gui->content.get(), data);
    if (gui->show_fallback != 0) g_source_remove(gui->show_fallback);
    gui.reset();
  }
};

DesktopWindow::DesktopWindow(DesktopApp& app, std::string label)
    : app_(app), label_(std::move(label)), bridge_token_(random_token()) {}

DesktopWindow::~DesktopWindow() {
  if (!gui_) return;
  if (main_thread::is_current()) {
    Gui::release(std::move(gui_), this);
    return;
  }
  // GTK objects are released on the main thread; nothing is left to do once the loop has ended.
  auto gui = std::make_shared<std::unique_ptr<Gui>>(std::move(gui_));
  const void* owner = this;
  (void)main_thread::post([gui, owner] { Gui::release(std::move(*gui), owner); });
}

std::shared_ptr<DesktopWindow> DesktopWindow::create(DesktopApp& app, const WindowConfig& config,
                                                     WebKitWebView* related) {
  auto window = std::make_shared<DesktopWindow>(app, config.label);
  window->build(config, related);
  return window;
}

void DesktopWindow::build(const WindowConfig& config, WebKitWebView* related) {
  gui_ = std::make_unique<Gui>();
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gui_->window.reset(GTK_WIDGET(g_object_ref(win)));
  GtkWindow* w = GTK_WINDOW(win);
  gtk_window_set_title(w, config.title.c_str());
  gtk_window_set_resizable(w, config.resizable);
  gtk_window_set_decorated(w, config.decorations);
  gtk_window_set_keep_above(w, config.always_on_top);
  // Here the hint also takes a window out of the window switcher: only panels without a frame
  // (the overlay) may skip the taskbar, never a normal application window.
  gtk_window_set_skip_taskbar_hint(w, config.skip_taskbar && !config.decorations);
  gtk_window_set_focus_on_map(w, config.focus);
  if (config.center) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  if (config.min_width || config.min_height) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(std::lround(config.min_width.value_or(0)));
    hints.min_height = static_cast<int>(std::lround(config.min_height.value_or(0)));
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
    min_size_ = {std::max(1, hints.min_width), std::max(1, hints.min_height)};
  }
  // A screen smaller than the window asks for shrinks it; the frame is not known yet.
  auto [width, height] = fit_size(work_area(), Insets{}, static_cast<int>(std::lround(config.width)),
                                  static_cast<int>(std::lround(config.height)), min_size_.first, min_size_.second);
  gtk_window_set_default_size(w, width, height);
  if (config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(win))) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
    g_signal_connect(win, "draw", G_CALLBACK(on_draw_transparent), this);
  }

  gui_->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(win), gui_->box);

  gui_->content = adopt(webkit_user_content_manager_new());
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(gui_->content.get(), script);
    webkit_user_script_unref(script);
  };
  add_script(bridge_script(label_, bridge_token_));
  for (const auto& source : app_.init_scripts()) add_script(source);
  g_signal_connect(gui_->content.get(), (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(gui_->content.get(), kBridgeHandler,
                                                                         nullptr);

  // A related view shares the first view's web process (and brings its web context along);
  // it must share that view's settings too, or the shared process crashes. A transparent view
  // with settings of its own runs in a process of its own.
  gpointer view = nullptr;
  if (config.transparent && app_.transparent_web_settings() != app_.web_settings())
    view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "settings",
                        app_.transparent_web_settings(), "user-content-manager", gui_->content.get(), nullptr);
  else if (related != nullptr)
    view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", app_.web_settings(),
                        "user-content-manager", gui_->content.get(), nullptr);
  else
    view = g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "settings", app_.web_settings(),
                        "user-content-manager", gui_->content.get(), nullptr);
  gui_->view = retain(WEBKIT_WEB_VIEW(view));
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(gui_->view.get(), &clear);
  }
  if (!gpu_renders()) {
    if (config.transparent) pause_animations_now();
    // Every frame of a smooth scroll repaints the scrolled area on the CPU.
    add_style_now("* { scroll-behavior: auto !important; }");
  }
  gtk_box_pack_end(GTK_BOX(gui_->box), GTK_WIDGET(gui_->view.get()), TRUE, TRUE, 0);
  g_signal_connect(gui_->view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(gui_->view.get(), "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(gui_->view.get(), "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(win, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(win, "configure-event", G_CALLBACK(on_configure), this);

  std::string path = config.url;
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  webkit_web_view_load_uri(gui_->view.get(), (std::string(kOrigin) + "/" + path).c_str());

  gtk_widget_show_all(gui_->box);
  gtk_widget_grab_focus(GTK_WIDGET(gui_->view.get()));  // keys go to the page, not the menu bar
  // Shown when the page asks, once it has drawn at its size: its first frame is then the page.
  // A page that never asks (or never loads) still gets its window.
  // Realized meanwhile, so that it can be asked to close.
  awaiting_page_ = config.visible;
  gtk_widget_realize(win);
  // Known before the window is first shown, so that the page's size takes the frame into account.
  if (config.decorations) request_frame_extents(gtk_widget_get_window(win));
  if (awaiting_page_) gui_->show_fallback = g_timeout_add(kShowFallbackUnloadedMs, on_show_fallback, this);
}

// Without a GPU each animation frame is drawn on the CPU: through software GL for the whole
// window under a compositor, a few milliseconds of painting per frame without one.
void DesktopWindow::pause_animations_now() {
  add_style_now("*, *::before, *::after { animation-play-state: paused !important; }");
}

void DesktopWindow::add_style_now(const char* css) {
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(css, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(gui_->content.get(), sheet);
  webkit_user_style_sheet_unref(sheet);
}

GtkWindow* DesktopWindow::gtk_window() const { return gui_ ? GTK_WINDOW(gui_->window.get()) : nullptr; }
WebKitWebView* DesktopWindow::web_view() const { return gui_ ? gui_->view.get() : nullptr; }

Result<void> DesktopWindow::request(std::function<void(DesktopWindow&)> action) {
  if (closed_.load()) return Error(fmt::format("window '{}' is closed", label_));
  return main_thread::post([self = shared_from_this(), action = std::move(action)] {
    if (self->is_open()) action(*self);
  });
}

Result<void> DesktopWindow::eval(const std::string& script) {
  return request([script](DesktopWindow& w) { w.eval_now(script); });
}
Result<void> DesktopWindow::set_position(double x, double y) {
  return request([x, y](DesktopWindow& w) {
    w.placement_.reset();
    gtk_window_move(w.gtk_window(), static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  });
}
Result<void> DesktopWindow::set_size(double width, double height) {
  return request([width, height](DesktopWindow& w) { w.set_size_now(width, height); });
}
Result<void> DesktopWindow::show() {
  return request([](DesktopWindow& w) { w.show_now(); });
}
Result<void> DesktopWindow::hide() {
  return request([](DesktopWindow& w) { w.hide_now(); });
}
Result<void> DesktopWindow::set_focus() {
  return request([](DesktopWindow& w) { w.focus_now(); });
}

Result<std::shared_ptr<NativeWindow>> DesktopWindow::ns_window() { return std::shared_ptr<NativeWindow>(native_); }

void DesktopWindow::on_window_event(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

void DesktopWindow::eval_now(const std::string& script) {
  if (early_scripts_) {
    early_scripts_->push_back(script);
    return;
  }
  webkit_web_view_evaluate_javascript(web_view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void DesktopWindow::stop_awaiting_page() {
  awaiting_page_ = false;
  if (gui_->show_fallback != 0) g_source_remove(std::exchange(gui_->show_fallback, 0));
}

void DesktopWindow::show_now() {
  if (awaiting_page_) {
    // First shown: in the page's background, so that no frame before the page's own differs.
    stop_awaiting_page();
    reading_background_ = true;
    static constexpr char kScript[] = "getComputedStyle(document.documentElement).backgroundColor";
    auto owner = std::make_unique<std::weak_ptr<DesktopWindow>>(weak_from_this());
    webkit_web_view_evaluate_javascript(web_view(), kScript, -1, nullptr, nullptr, nullptr, on_page_background,
                                        owner.release());
    return;
  }
  if (reading_background_) return;  // shown once the background is known
  hidden_with_app_ = false;
  // Mapped again, a window would be placed anew by the window manager.
  auto place = std::exchange(placement_, std::nullopt);
  if (place && !gtk_widget_get_visible(GTK_WIDGET(gtk_window()))) {
    gtk_window_move(gtk_window(), place->x, place->y);
    gtk_window_resize(gtk_window(), place->width, place->height);
  }
  gtk_widget_show(GTK_WIDGET(gtk_window()));
  gtk_window_present(gtk_window());
}

void DesktopWindow::hide_now() {
  stop_awaiting_page();
  reading_background_ = false;
  if (gtk_widget_get_visible(GTK_WIDGET(gtk_window()))) {
    GdkRectangle place{};
    gtk_window_get_position(gtk_window(), &place.x, &place.y);
    gtk_window_get_size(gtk_window(), &place.width, &place.height);
    placement_ = place;
  }
  gtk_widget_hide(GTK_WIDGET(gtk_window()));
}

void DesktopWindow::hide_with_app() {
  if (awaiting_page_ || reading_background_) {
    stop_awaiting_page();
    reading_background_ = false;
    hidden_with_app_ = true;  // shown with the application
    return;
  }
  if (!gtk_widget_get_visible(GTK_WIDGET(gtk_window()))) return;
  hide_now();
  hidden_with_app_ = true;
}

void DesktopWindow::focus_now() {
  GtkWidget* widget = GTK_WIDGET(gtk_window());
  if (!gtk_widget_get_visible(widget)) return;
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
  gtk_window_present(gtk_window());
}

void DesktopWindow::set_size_now(double width, double height) {
  placement_.reset();
  resize_within_work_area(std::max(1, static_cast<int>(std::lround(width))),
                          std::max(1, static_cast<int>(std::lround(height))) + menu_bar_height());
}

void DesktopWindow::resize_within_work_area(int width, int height) {
  auto size = fit_size(work_area(), frame(), width, height, min_size_.first, min_size_.second);
  requested_size_ = size;
  gtk_window_resize(gtk_window(), size.first, size.second);
}

GdkMonitor* DesktopWindow::monitor() const {
  GtkWidget* widget = GTK_WIDGET(gtk_window());
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkMonitor* monitor = gdk != nullptr ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

GdkRectangle DesktopWindow::work_area() const {
  GdkRectangle area{0, 0, G_MAXINT / 2, G_MAXINT / 2};  // no monitor: no bounds
  if (GdkMonitor* m = monitor()) gdk_monitor_get_workarea(m, &area);
  return area;
}

Insets DesktopWindow::frame() const {
  if (!gtk_window_get_decorated(gtk_window())) return {};
  return frame_extents(gtk_widget_get_window(GTK_WIDGET(gtk_window())));
}

std::optional<MonitorInfo> DesktopWindow::current_monitor() const {
  GdkMonitor* m = monitor();
  if (m == nullptr) return std::nullopt;
  GdkRectangle area, work;
  gdk_monitor_get_geometry(m, &area);
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  return MonitorInfo{area.width * scale, area.height * scale, scale,
                     GdkRectangle{work.x * scale, work.y * scale, work.width * scale, work.height * scale}};
}

void DesktopWindow::center_now() {
  placement_.reset();
  if (monitor() == nullptr) {
    gtk_window_set_position(gtk_window(), GTK_WIN_POS_CENTER);
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  if (requested_size_) std::tie(width, height) = *requested_size_;  // a resize just asked for
  // The frame's corner is what the window manager places.
  GdkPoint at = centred_in(work_area(), frame(), width, height);
  gtk_window_move(gtk_window(), at.x, at.y);
}

std::pair<int, int> DesktopWindow::inner_size() const {
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window()));
  return {width * scale, (height - menu_bar_height()) * scale};
}

void DesktopWindow::set_always_on_top_now(bool on_top) { gtk_window_set_keep_above(gtk_window(), on_top); }

Result<void> DesktopWindow::start_dragging_now() {
  if (!last_press_) return Error("no pointer press to drag the window from");
  gtk_window_begin_move_drag(gtk_window(), static_cast<gint>(last_press_->button), static_cast<gint>(last_press_->x_root),
                             static_cast<gint>(last_press_->y_root), last_press_->time);
  return {};
}

void DesktopWindow::request_close() { gtk_window_close(gtk_window()); }

int DesktopWindow::menu_bar_height() const {
  if (!gui_ || !gui_->menu_bar) return 0;
  int natural = 0;
  gtk_widget_get_preferred_height(gui_->menu_bar.get(), nullptr, &natural);
  return natural;
}

void DesktopWindow::set_menu_bar(GtkWidget* menu_bar) {
  int width = 0, height = 0;
  gtk_window_get_size(gtk_window(), &width, &height);
  if (requested_size_) std::tie(width, height) = *requested_size_;
  height -= menu_bar_height();
  if (gui_->menu_bar) gtk_widget_destroy(gui_->menu_bar.get());
  gui_->menu_bar = retain(menu_bar);
  gtk_box_pack_start(GTK_BOX(gui_->box), menu_bar, FALSE, FALSE, 0);
  gtk_widget_show_all(menu_bar);
  resize_within_work_area(width, height + menu_bar_height());
}

void DesktopWindow::set_accelerators(GtkAccelGroup* accelerators) {
  if (gui_->accelerators) gtk_window_remove_accel_group(gtk_window(), gui_->accelerators.get());
  gui_->accelerators = retain(accelerators);
  if (accelerators != nullptr) gtk_window_add_accel_group(gtk_window(), accelerators);
}

void DesktopWindow::add_listener(const std::string& event) { ++listeners_[event]; }

void DesktopWindow::remove_listener(const std::string& event) {
  auto it = listeners_.find(event);
  if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
}

bool DesktopWindow::listens(const std::string& event) const { return listeners_.count(event) != 0; }

void DesktopWindow::destroy_now() {
  auto self = shared_from_this();  // the app's list may hold the last reference
  closed_.store(true);
  app_.remove_window(label_);
  Gui::release(std::move(gui_), this);
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard lock(handler_mutex_);
    handler = handler_;
  }
  if (handler) handler(WindowEvent{WindowEventKind::Destroyed, nullptr});
}

gboolean DesktopWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  std::function<void(const WindowEvent&)> handler;
  {
    std::lock_guard lock(self->handler_mutex_);
    handler = self->handler_;
  }
  auto prevented = std::make_shared<bool>(false);
  if (handler) handler(WindowEvent{WindowEventKind::CloseRequested, [prevented] { *prevented = true; }});
  if (!*prevented) self->destroy_now();
  return TRUE;  // destroyed by destroy_now, or kept open
}

gboolean DesktopWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (self->requested_size_ && *self->requested_size_ == std::pair{event->width, event->height})
    self->requested_size_.reset();
  return FALSE;
}

gboolean DesktopWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  static_cast<DesktopWindow*>(data)->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

// A window with the menu bar leaves keys to the menu first, as the bar shows them. Any other
// window gives them to its page first, so that the page's own shortcuts win: WebKit hands a key
// that the page did not take back to the window, and the application's keys act on it then.
gboolean DesktopWindow::on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (self->gui_->menu_bar) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  gtk_bindings_activate_event(G_OBJECT(widget), event);
  return TRUE;  // GTK's own handling would hand the key to the page once more
}

gboolean DesktopWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                         gpointer data) {
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !new_window) return FALSE;
  auto* self = static_cast<DesktopWindow*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  const auto kind = webkit_navigation_action_get_navigation_type(action);
  const bool link_or_form = kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED ||
                            kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
  switch (decide_navigation(uri, new_window, link_or_form)) {
    case NavigationVerdict::Load:
      webkit_policy_decision_use(decision);
      break;
    case NavigationVerdict::OpenInBrowser:
      webkit_policy_decision_ignore(decision);
      if (auto opened = self->app_.open_url(uri); !opened)
        shell_log()->warn("[shell] link from '{}' not opened: {}", self->label_, opened.error().message());
      break;
    case NavigationVerdict::Refuse:
      webkit_policy_decision_ignore(decision);
      shell_log()->debug("[shell] navigation of '{}' to {} refused", self->label_, uri);
      break;
  }
  return TRUE;
}

// A window that the application paints keeps its old pixels unless each draw starts from
// transparent: the web view's transparent background would be blended over them.
gboolean DesktopWindow::on_draw_transparent(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void DesktopWindow::on_page_background(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<DesktopWindow>> owner(static_cast<std::weak_ptr<DesktopWindow>*>(data));
  GError* raw = nullptr;
  auto value = adopt(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
  GErrorPtr error(raw);
  auto self = owner->lock();
  if (!self || !self->is_open() || !std::exchange(self->reading_background_, false)) return;
  GdkRGBA colour;
  GCharPtr text(value && jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
  GtkWidget* win = GTK_WIDGET(self->gtk_window());
  // A transparent window keeps its clear background; another one with a transparent page, its own.
  const bool opaque = text && gdk_rgba_parse(&colour, text.get()) && colour.alpha == 1.0;
  const bool clear = !opaque && gtk_widget_get_app_paintable(win);
  if (opaque) webkit_web_view_set_background_color(self->web_view(), &colour);
  if (clear) colour = GdkRGBA{0, 0, 0, 0};
  if (opaque || clear) {
    // The X server fills the window with it when mapped, before GTK's first draw.
    gtk_widget_realize(win);
    GdkWindow* gdk = gtk_widget_get_window(win);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &colour);
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (clear) set_clear_background(gdk);
  }
  self->show_now();
}

gboolean DesktopWindow::on_show_fallback(gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  self->gui_->show_fallback = 0;
  shell_log()->warn("[shell] the page of '{}' did not ask to be shown: showing its window", self->label_);
  self->show_now();
  return G_SOURCE_REMOVE;
}

void DesktopWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->listeners_.clear();  // a new page starts without subscriptions
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A slow machine may take seconds to load the page: the wait for it to ask starts now.
    if (self->awaiting_page_) {
      if (self->gui_->show_fallback != 0) g_source_remove(self->gui_->show_fallback);
      self->gui_->show_fallback = g_timeout_add(kShowFallbackMs, on_show_fallback, self);
    }
    const char* uri = webkit_web_view_get_uri(view);
    shell_log()->debug("[shell] page loaded: {}", uri != nullptr ? uri : "");
    if (auto early = std::exchange(self->early_scripts_, std::nullopt))
      for (const auto& script : *early) self->eval_now(script);
    if (std::getenv(kProbeEnv) != nullptr) run_bridge_probe(*self);
  }
}

gboolean DesktopWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                   gpointer data) {
  auto* self = static_cast<DesktopWindow*>(data);
  handle_bridge_message(self->app_, *self, value, reply);
  return TRUE;
}

}  // namespace qv::platform::desktop
