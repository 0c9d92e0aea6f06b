#pragma once

#include <gdk/gdk.h>

namespace qv::platform::desktop {

// Makes the display server fill `window` (which has an alpha channel) with transparent pixels
// when it is mapped. GDK leaves a translucent background unset, and a compositing X server then
// starts the window with a copy of what lies below it until the first draw.
void set_clear_background(GdkWindow* window);

}  // namespace qv::platform::desktop
