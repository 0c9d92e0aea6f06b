// One GTK window hosting one WebKit web view.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop/gobject_ptr.hpp"
#include "platform/desktop/window_fit.hpp"
#include "platform/shell.hpp"

namespace qv::platform::desktop {

class DesktopApp;

// Linux cannot keep a window out of screen capture: this only keeps the value set.
class DesktopNativeWindow final : public NativeWindow {
 public:
  void set_sharing_type(std::uint64_t type) override { type_ = type; }
  std::uint64_t sharing_type() const override { return type_; }

 private:
  std::atomic<std::uint64_t> type_{1};
};

// What becomes of a navigation in a window: the windows show the application's page only.
enum class NavigationVerdict { Load, OpenInBrowser, Refuse };
// `uri` is the address asked for; `new_window` for a link or script that opens a new window;
// `link_or_form` for a followed link or a submitted form (rather than the page's own script).
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool link_or_form);

struct MonitorInfo {
  int width = 0;   // physical pixels
  int height = 0;
  int scale_factor = 1;
  GdkRectangle work_area{};  // without panels and docks, physical pixels
};

class DesktopWindow final : public Window, public std::enable_shared_from_this<DesktopWindow> {
 public:
  // Main thread. `related` is a web view whose web process the new view shares (or null).
  static std::shared_ptr<DesktopWindow> create(DesktopApp& app, const WindowConfig& config,
                                               WebKitWebView* related);
  DesktopWindow(DesktopApp& app, std::string label);
  ~DesktopWindow() override;

  const std::string& label() const override { return label_; }
  // Signs the messages of the main frame's bridge script.
  const std::string& bridge_token() const { return bridge_token_; }
  Result<void> eval(const std::string& script) override;
  Result<void> set_position(double x, double y) override;
  Result<void> set_size(double width, double height) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<std::shared_ptr<NativeWindow>> ns_window() override;
  void on_window_event(std::function<void(const WindowEvent&)> handler) override;

  // --- main thread only ---
  bool is_open() const { return gui_ != nullptr; }
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const;
  // Shows the window where it was when hidden (unless it was placed meanwhile).
  void show_now();
  void hide_now();
  // Hides the window as part of hiding the whole application; an activation shows it again.
  void hide_with_app();
  bool hidden_with_app() const { return hidden_with_app_; }
  // Configured visible and not yet shown: its page has not asked yet.
  bool awaiting_page() const { return awaiting_page_ || reading_background_; }
  void focus_now();  // ignored while hidden or minimized
  // The page's size; the window (menu bar and frame included) stays inside the work area.
  void set_size_now(double width, double height);
  // Centres the window with its frame in the work area.
  void center_now();
  void set_always_on_top_now(bool on_top);
  Result<void> start_dragging_now();
  std::optional<MonitorInfo> current_monitor() const;
  std::pair<int, int> inner_size() const;  // the page's area, physical pixels
  // Runs in the current page; before the first page has loaded, once it has.
  void eval_now(const std::string& script);
  // Asks to close, as the close button does.
  void request_close();
  // Destroys the window and removes it from the app, without asking the handler.
  void destroy_now();
  // Places a menu bar above the web view, replacing an earlier one; the window grows by the
  // bar's height so that the page keeps its size.
  void set_menu_bar(GtkWidget* menu_bar);
  // The application's accelerator keys, replacing an earlier group (null: none).
  void set_accelerators(GtkAccelGroup* accelerators);

  // Event subscriptions of the page, counted per event name; reset when a page loads.
  void add_listener(const std::string& event);
  void remove_listener(const std::string& event);
  bool listens(const std::string& event) const;

 private:
  struct Gui;
  // A user style sheet for this window's pages, now and later.
  void add_style_now(const char* css);
  // Pauses the page's animations, now and in later pages of this window.
  void pause_animations_now();
  struct Press {
    guint button;
    gdouble x_root, y_root;
    guint32 time;
  };

  Result<void> request(std::function<void(DesktopWindow&)> action);
  void build(const WindowConfig& config, WebKitWebView* related);
  int menu_bar_height() const;
  // The monitor that holds the window (else the primary or the first one); null without one.
  GdkMonitor* monitor() const;
  GdkRectangle work_area() const;  // logical units
  Insets frame() const;            // the window manager's frame, once it announced it
  // Resizes the whole window (menu bar included) to at most what fits the work area.
  void resize_within_work_area(int width, int height);
  void stop_awaiting_page();

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_draw_transparent(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_show_fallback(gpointer self);
  static void on_page_background(GObject* view, GAsyncResult* result, gpointer owner);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);

  DesktopApp& app_;
  const std::string label_;
  const std::string bridge_token_;
  std::unique_ptr<Gui> gui_;
  std::atomic<bool> closed_{false};
  std::optional<Press> last_press_;
  // A size asked for and not yet applied by the window system (centring uses it).
  std::optional<std::pair<int, int>> requested_size_;
  std::pair<int, int> min_size_{1, 1};
  // Where a hidden window was (position and size); dropped when it is placed anew.
  std::optional<GdkRectangle> placement_;
  bool hidden_with_app_ = false;
  // Configured visible and not yet shown: the page asks once it has drawn (a timer stands in).
  bool awaiting_page_ = false;
  bool reading_background_ = false;  // shown once the page's background is read
  std::map<std::string, int> listeners_;  // main thread
  // Scripts asked for before the first page finished loading; run once it has.
  std::optional<std::vector<std::string>> early_scripts_{std::in_place};
  std::shared_ptr<DesktopNativeWindow> native_ = std::make_shared<DesktopNativeWindow>();
  mutable std::mutex handler_mutex_;
  std::function<void(const WindowEvent&)> handler_;
};

}  // namespace qv::platform::desktop
