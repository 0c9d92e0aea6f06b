#include "repaint.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <gdk/gdkx.h>
#include <poll.h>

#include <chrono>
#include <memory>

namespace qv::screencapture {

namespace {

using Clock = std::chrono::steady_clock;

// An idle compositor answers within a millisecond, a loaded one within tens; one that does not
// answer at all costs no more than this.
constexpr auto kRepaintWait = std::chrono::seconds(1);

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

// What is drawn on the root window, where a compositor's output lands.
class RootDamage {
 public:
  RootDamage(Display* display, int event_base)
      : display_(display),
        event_base_(event_base),
        damage_(XDamageCreate(display, DefaultRootWindow(display), XDamageReportNonEmpty)) {}
  ~RootDamage() { XDamageDestroy(display_, damage_); }
  RootDamage(const RootDamage&) = delete;
  RootDamage& operator=(const RootDamage&) = delete;

  // Asks for the whole screen to be repainted (a compositor repaints what the root window's
  // exposures name) and waits for drawing on it that comes after the request.
  bool repainted(Clock::time_point deadline) {
    XClearArea(display_, DefaultRootWindow(display_), 0, 0, 0, 0, True);
    // Events carry the last request of ours that the server had handled: what the clearing
    // itself drew is from before this one.
    const unsigned long after = NextRequest(display_);
    XDamageSubtract(display_, damage_, None, None);
    XFlush(display_);
    for (;;) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == event_base_ + XDamageNotify && event.xany.serial >= after) return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd connection{ConnectionNumber(display_), POLLIN, 0};
      poll(&connection, 1, static_cast<int>(left));
    }
  }

 private:
  Display* display_;
  int event_base_;
  Damage damage_;
};

}  // namespace

void await_repaint() {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_screen_is_composited(gdk_display_get_default_screen(gdk_display))) return;
  gdk_display_sync(gdk_display);

  // A connection of its own, whose events nothing else reads.
  DisplayPtr display(XOpenDisplay(DisplayString(GDK_DISPLAY_XDISPLAY(gdk_display))));
  int event_base = 0, error_base = 0;
  if (!display || !XDamageQueryExtension(display.get(), &event_base, &error_base)) return;
  RootDamage damage(display.get(), event_base);
  const auto deadline = Clock::now() + kRepaintWait;
  // The first drawing may be from a repaint already under way when the compositor was asked; the
  // next one is from a repaint that began after it had read the request.
  if (damage.repainted(deadline)) damage.repainted(deadline);
}

}  // namespace qv::screencapture
