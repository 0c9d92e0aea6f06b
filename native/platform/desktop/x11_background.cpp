#include "platform/desktop/x11_background.hpp"

#include <gdk/gdkx.h>

namespace qv::platform::desktop {

void set_clear_background(GdkWindow* window) {
  if (!GDK_IS_X11_WINDOW(window)) return;
  // Pixel 0 is transparent black in a visual with an alpha channel.
  XSetWindowBackground(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), 0);
}

}  // namespace qv::platform::desktop
