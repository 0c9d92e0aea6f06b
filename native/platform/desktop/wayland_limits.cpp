/*
 * Tells whether GDK runs directly on Wayland and logs what the application cannot do there.
 */
#include "platform/desktop/wayland_limits.hpp"

#include <gdk/gdkwayland.h>

#include <cstdlib>

#include "platform/desktop/shell_log.hpp"

namespace qv::platform::desktop {

// False under XWayland, where GDK uses an X11 display, and when no display is open.
bool native_wayland() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

void log_wayland_limits() {
  if (!native_wayland()) return;
  const char* x_display = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset.
  const bool xwayland = x_display != nullptr && *x_display != '\0';
  shell_log()->warn(
      "[shell] running as a native Wayland client: the overlay cannot stay on top of other windows, the screenshot "
      "shortcut is not registered and region capture {}",
      xwayland ? "sees X11 windows only" : "is unavailable (no XWayland: DISPLAY is not set)");
}

}  // namespace qv::platform::desktop
