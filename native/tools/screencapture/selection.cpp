#include "selection.hpp"

#include <gdk/gdkkeysyms.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "platform/desktop/gobject_ptr.hpp"

namespace qv::screencapture {

namespace {

using platform::desktop::adopt;
using platform::desktop::GObjectPtr;

constexpr int kEdge = 2;              // the selection's border, drawn just outside it
constexpr double kClickDistance = 3;  // a press and release closer than this select a window
// The keys of a shortcut that started the tool may still be down, and with them its grab.
constexpr auto kGrabWait = std::chrono::seconds(2);
constexpr auto kGrabRetry = std::chrono::milliseconds(20);

struct WindowDestroy {
  void operator()(GdkWindow* window) const { gdk_window_destroy(window); }
};
struct WidgetDestroy {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using Edge = std::unique_ptr<GtkWidget, WidgetDestroy>;

Region screen() {
  GdkWindow* root = gdk_get_default_root_window();
  const int scale = gdk_window_get_scale_factor(root);
  return {0, 0, 0, gdk_window_get_width(root) * scale, gdk_window_get_height(root) * scale};
}

// The top-level window under the pointer (a window manager's frame, with the window in it),
// read from the window itself: a rootless X server shows nothing in its root window. The whole
// screen over the desktop's background, or when that window has just gone away.
Region window_under_pointer() {
  GdkDisplay* display = gdk_display_get_default();
  Display* xdisplay = GDK_DISPLAY_XDISPLAY(display);
  gdk_x11_display_error_trap_push(display);
  Window root = DefaultRootWindow(xdisplay), root_return = 0, child = 0;
  int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
  unsigned mask = 0;
  XWindowAttributes attributes{};
  const bool found = XQueryPointer(xdisplay, root, &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask) &&
                     child != None && XGetWindowAttributes(xdisplay, child, &attributes) &&
                     attributes.map_state == IsViewable;
  if (gdk_x11_display_error_trap_pop(display) != 0 || !found) return screen();

  // Only the part on the screen; an X border is not the window's own.
  const Region s = screen();
  const int left = attributes.x + attributes.border_width, top = attributes.y + attributes.border_width;
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + attributes.width, s.width), y1 = std::min(top + attributes.height, s.height);
  if (x1 <= x0 || y1 <= y0) return screen();
  return {child, x0 - left, y0 - top, x1 - x0, y1 - y0};
}

class Selector {
 public:
  Selector() : loop_(g_main_loop_new(nullptr, FALSE)) {
    GdkWindowAttr attr{};
    attr.wclass = GDK_INPUT_ONLY;
    attr.window_type = GDK_WINDOW_TEMP;
    attr.x = -100;
    attr.y = -100;
    attr.width = 1;
    attr.height = 1;
    input_.reset(gdk_window_new(gdk_get_default_root_window(), &attr, GDK_WA_X | GDK_WA_Y));
    for (auto& edge : edges_) {
      edge.reset(gtk_window_new(GTK_WINDOW_POPUP));
      gtk_widget_set_app_paintable(edge.get(), TRUE);
      g_signal_connect(edge.get(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) -> gboolean {
                         cairo_set_source_rgb(cr, 0.24, 0.55, 0.99);
                         cairo_paint(cr);
                         return TRUE;
                       }),
                       nullptr);
    }
  }
  ~Selector() {
    gdk_event_handler_set(+[](GdkEvent* event, gpointer) { gtk_main_do_event(event); }, nullptr, nullptr);
  }
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;

  Result<std::optional<Region>> run() {
    gdk_window_show(input_.get());
    gdk_display_sync(gdk_window_get_display(input_.get()));
    if (auto grabbed = grab(); !grabbed) return std::move(grabbed).error();
    gdk_event_handler_set(&Selector::on_event, this, nullptr);
    g_main_loop_run(loop_.get());

    for (auto& edge : edges_) gtk_widget_hide(edge.get());
    gdk_seat_ungrab(seat());
    if (outcome_ && *outcome_ && picked_window_) *outcome_ = window_under_pointer();
    gdk_display_sync(gdk_window_get_display(input_.get()));
    return outcome_.value_or(std::nullopt);
  }

 private:
  static GdkSeat* seat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

  Result<void> grab() {
    GObjectPtr<GdkCursor> cursor = adopt(gdk_cursor_new_for_display(gdk_display_get_default(), GDK_CROSSHAIR));
    const auto deadline = std::chrono::steady_clock::now() + kGrabWait;
    for (;;) {
      const GdkGrabStatus status =
          gdk_seat_grab(seat(), input_.get(), GDK_SEAT_CAPABILITY_ALL, FALSE, cursor.get(), nullptr, nullptr, nullptr);
      if (status == GDK_GRAB_SUCCESS) return {};
      if (std::chrono::steady_clock::now() >= deadline)
        return Error("another program holds the pointer or the keyboard");
      std::this_thread::sleep_for(kGrabRetry);
    }
  }

  static void on_event(GdkEvent* event, gpointer data) {
    if (!static_cast<Selector*>(data)->handle(event)) gtk_main_do_event(event);
  }

  // True when the event was the selection's.
  bool handle(const GdkEvent* event) {
    switch (event->type) {
      case GDK_BUTTON_PRESS:
        if (event->button.button == GDK_BUTTON_SECONDARY) finish(std::nullopt);
        if (event->button.button == GDK_BUTTON_PRIMARY && !pressed_) {
          pressed_ = true;
          anchor_x_ = pointer_x_ = event->button.x_root;
          anchor_y_ = pointer_y_ = event->button.y_root;
        }
        return true;
      case GDK_MOTION_NOTIFY:
        if (pressed_) {
          pointer_x_ = event->motion.x_root;
          pointer_y_ = event->motion.y_root;
          dragging_ = dragging_ || std::abs(pointer_x_ - anchor_x_) >= kClickDistance ||
                      std::abs(pointer_y_ - anchor_y_) >= kClickDistance;
          if (dragging_) show_edges(selected());
        }
        return true;
      case GDK_BUTTON_RELEASE:
        if (event->button.button == GDK_BUTTON_PRIMARY && pressed_) {
          pointer_x_ = event->button.x_root;
          pointer_y_ = event->button.y_root;
          picked_window_ = !dragging_;
          const GdkRectangle r = selected();
          const int scale = gdk_window_get_scale_factor(gdk_get_default_root_window());
          if (picked_window_)
            finish(screen());  // the window is looked up once the grab has ended
          else if (r.width > 0 && r.height > 0)
            finish(Region{0, r.x * scale, r.y * scale, r.width * scale, r.height * scale});
          else
            finish(std::nullopt);
        }
        return true;
      case GDK_KEY_PRESS:
        if (event->key.keyval == GDK_KEY_Escape) finish(std::nullopt);
        return true;
      case GDK_KEY_RELEASE:
        return true;
      case GDK_GRAB_BROKEN:
        finish(std::nullopt);
        return true;
      default:
        return false;
    }
  }

  // The rectangle between the press and the pointer, in the root window's (GDK's) coordinates.
  GdkRectangle selected() const {
    GdkWindow* root = gdk_get_default_root_window();
    const int x0 = std::max(static_cast<int>(std::floor(std::min(anchor_x_, pointer_x_))), 0);
    const int y0 = std::max(static_cast<int>(std::floor(std::min(anchor_y_, pointer_y_))), 0);
    const int x1 = std::min(static_cast<int>(std::ceil(std::max(anchor_x_, pointer_x_))), gdk_window_get_width(root));
    const int y1 = std::min(static_cast<int>(std::ceil(std::max(anchor_y_, pointer_y_))), gdk_window_get_height(root));
    return {x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0)};
  }

  // Four bars around the selection, outside it, so that none is in the picture.
  void show_edges(const GdkRectangle& r) {
    const std::array<GdkRectangle, 4> bars = {{
        {r.x - kEdge, r.y - kEdge, r.width + 2 * kEdge, kEdge},
        {r.x - kEdge, r.y + r.height, r.width + 2 * kEdge, kEdge},
        {r.x - kEdge, r.y, kEdge, r.height},
        {r.x + r.width, r.y, kEdge, r.height},
    }};
    for (std::size_t i = 0; i < bars.size(); ++i) {
      GtkWindow* window = GTK_WINDOW(edges_[i].get());
      gtk_window_move(window, bars[i].x, bars[i].y);
      gtk_window_resize(window, std::max(bars[i].width, 1), std::max(bars[i].height, 1));
      gtk_widget_show(edges_[i].get());
    }
  }

  void finish(std::optional<Region> outcome) {
    if (outcome_) return;
    outcome_ = outcome;
    g_main_loop_quit(loop_.get());
  }

  std::unique_ptr<GMainLoop, LoopUnref> loop_;
  std::unique_ptr<GdkWindow, WindowDestroy> input_;
  std::array<Edge, 4> edges_;
  bool pressed_ = false;
  bool dragging_ = false;
  bool picked_window_ = false;
  double anchor_x_ = 0, anchor_y_ = 0, pointer_x_ = 0, pointer_y_ = 0;
  std::optional<std::optional<Region>> outcome_;
};

}  // namespace

Result<std::optional<Region>> select_region() {
  Selector selector;
  return selector.run();
}

}  // namespace qv::screencapture
