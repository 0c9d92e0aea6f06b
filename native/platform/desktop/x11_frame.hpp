// The window manager's frame around a window, as it announces it on X11.
#pragma once

#include <gdk/gdk.h>

#include "platform/desktop/window_fit.hpp"

namespace qv::platform::desktop {

// Asks the window manager to announce the frame it will give `window` once mapped (it sets the
// frame extents on the window); elsewhere than on X11, or without a window manager, nothing.
void request_frame_extents(GdkWindow* window);

// The frame extents announced for `window`, logical units; none until announced.
Insets frame_extents(GdkWindow* window);

}  // namespace qv::platform::desktop
