#include "selection.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "frame.hpp"
#include "platform/desktop/gobject_ptr.hpp"

namespace qv::screencapture {

namespace {

using platform::desktop::adopt;
using platform::desktop::GObjectPtr;

// A rectangle narrower or lower than this, in the screen's own pixels, is a click or a slip of
// the hand: it selects nothing and the selection goes on.
constexpr int kMinSide = 4;
// The keys of a shortcut that started the tool may still be down, and with them its grab.
constexpr auto kGrabWait = std::chrono::seconds(2);
constexpr auto kGrabRetry = std::chrono::milliseconds(20);

struct WindowDestroy {
  void operator()(GdkWindow* window) const { gdk_window_destroy(window); }
};
struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

int scale() { return gdk_window_get_scale_factor(gdk_get_default_root_window()); }

// A point of an event in the screen's own pixels: GDK gives the root window's coordinates divided
// by the scale.
struct Point {
  int x = 0;
  int y = 0;
};
Point device_point(double x_root, double y_root) {
  GdkWindow* root = gdk_get_default_root_window();
  const int s = scale();
  const auto clamp = [s](double v, int size) {
    return std::clamp(static_cast<int>(std::lround(v * s)), 0, size * s - 1);
  };
  return {clamp(x_root, gdk_window_get_width(root)), clamp(y_root, gdk_window_get_height(root))};
}

// The smallest rectangle of GDK coordinates that holds `r` (in the screen's own pixels).
GdkRectangle logical_around(const Region& r) {
  const int s = scale();
  const int x0 = r.x / s, y0 = r.y / s;
  const int x1 = (r.x + r.width + s - 1) / s, y1 = (r.y + r.height + s - 1) / s;
  return {x0, y0, x1 - x0, y1 - y0};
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

    frame_.hide();
    gdk_seat_ungrab(seat());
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
          anchor_ = pointer_ = device_point(event->button.x_root, event->button.y_root);
        }
        return true;
      case GDK_MOTION_NOTIFY:
        if (pressed_) {
          pointer_ = device_point(event->motion.x_root, event->motion.y_root);
          if (const auto r = selected())
            frame_.show(logical_around(*r));
          else
            frame_.hide();
        }
        return true;
      case GDK_BUTTON_RELEASE:
        if (event->button.button == GDK_BUTTON_PRIMARY && pressed_) {
          pressed_ = false;
          pointer_ = device_point(event->button.x_root, event->button.y_root);
          if (const auto r = selected())
            finish(*r);
          else
            frame_.hide();  // a click selects nothing: the selection goes on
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

  // The rectangle from the press to the pointer, both pixels included, in the screen's own
  // pixels; nothing while it is too small to be a selection.
  std::optional<Region> selected() const {
    const Region r{std::min(anchor_.x, pointer_.x), std::min(anchor_.y, pointer_.y),
                   std::abs(pointer_.x - anchor_.x) + 1, std::abs(pointer_.y - anchor_.y) + 1};
    if (r.width < kMinSide * scale() || r.height < kMinSide * scale()) return std::nullopt;
    return r;
  }

  void finish(std::optional<Region> outcome) {
    if (outcome_) return;
    outcome_ = outcome;
    g_main_loop_quit(loop_.get());
  }

  std::unique_ptr<GMainLoop, LoopUnref> loop_;
  std::unique_ptr<GdkWindow, WindowDestroy> input_;
  Frame frame_;
  bool pressed_ = false;
  Point anchor_, pointer_;
  std::optional<std::optional<Region>> outcome_;
};

}  // namespace

Result<std::optional<Region>> select_region() {
  Selector selector;
  return selector.run();
}

}  // namespace qv::screencapture
