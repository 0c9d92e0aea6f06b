// What the application cannot do as a native Wayland client: keep a window above others, grab a
// global shortcut, capture a screen region with the X11 tool. Through XWayland it can.
#pragma once

namespace qv::platform::desktop {

// The answer to a request to keep a window on top that a native Wayland window cannot honour.
inline constexpr const char* kNoKeepAbove =
    "The overlay cannot stay on top in a native Wayland session: Wayland does not let a window stay above "
    "others. Run Quorvenith through XWayland to pin it.";

// Main thread, after GTK started: whether GTK runs as a native Wayland client.
bool native_wayland();

// Main thread, once after GTK started: a native Wayland client says what it cannot do.
void log_wayland_limits();

}  // namespace qv::platform::desktop
