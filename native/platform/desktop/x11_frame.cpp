/*
 * Exchanges frame sizes with the window manager over X11: one function sends a client message, the
 * other reads the property that holds the manager's answer. The request does not wait, so a read
 * right after it may still give zero insets. Null windows and windows of other backends are
 * ignored by both.
 */
#include "platform/desktop/x11_frame.hpp"

#include <gdk/gdkx.h>
#include <X11/Xatom.h>

namespace qv::platform::desktop {

void request_frame_extents(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return;
  GdkScreen* screen = gdk_window_get_screen(window);
  if (!gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS")))
    return;
  GdkDisplay* display = gdk_window_get_display(window);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(window);
  event.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  event.xclient.format = 32;
  // Window managers listen on the root window, so the message goes there; the window it concerns
  // is named in the event.
  XSendEvent(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

Insets frame_extents(GdkWindow* window) {
  if (window == nullptr || !GDK_IS_X11_WINDOW(window)) return {};
  GdkDisplay* display = gdk_window_get_display(window);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The window may already be gone on the server; without the trap that X error would end the
  // process.
  gdk_x11_display_error_trap_push(display);
  int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                                  gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS"), 0, 4, False,
                                  XA_CARDINAL, &type, &format, &count, &after, &data);
  gdk_x11_display_error_trap_pop_ignored(display);
  Insets insets;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 4) {
    const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    const int scale = gdk_window_get_scale_factor(window);
    // Rounds up so that the frame is not underestimated: 37 pixels at scale 2 give (37 + 1) / 2 =
    // 19.
    auto logical = [scale](long pixels) { return static_cast<int>((pixels + scale - 1) / scale); };
    // The property's order is left, right, top, bottom, the same as the fields of Insets.
    insets = {logical(values[0]), logical(values[1]), logical(values[2]), logical(values[3])};
  }
  if (data != nullptr) XFree(data);
  return insets;
}

}  // namespace qv::platform::desktop
