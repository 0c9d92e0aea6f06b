// Toolkit settings chosen for this machine before GTK and WebKit start.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace qv::platform::desktop {

struct EnvProbe {
  std::function<const char*(const char*)> get;     // an environment variable, or null
  std::function<bool(const std::string&)> exists;  // a file or directory
  std::function<bool()> compositor;                // a compositing manager runs on the display
};

// Variables to set (name, value); a variable the user set is never changed.
// - QUORVENITH_GPU=off: GL and the DMA-BUF renderer are turned off. Otherwise both stay, also
//   without a GPU or a compositor: transparent windows repaint cleanly only through WebKit's GL
//   compositing, even in software, and a compositor may start after the application.
// - No GPU render node and no compositor (or QUORVENITH_GPU=off): WebKit is told there is no render
//   node: looking for one brings up a software EGL display in this process at the first page load
//   (measured: ~100-300 ms). Without a GPU WebKit paints on the CPU whether or not a compositor
//   runs: painting through software GL cost the overlay ~40 MB (measured here). QUORVENITH_GPU=on
//   keeps the toolkit's own choice.
// - A Wayland session with XWayland (DISPLAY set): GDK_BACKEND=x11. Only an X11 window can stay
//   above others, grab a global shortcut and be captured by the region tool; a native Wayland
//   window can do none of these. QUORVENITH_WAYLAND=native keeps the native backend.
// - No session bus and no way to launch one: an address that fails at once, instead of a bus
//   launch attempt that blocks the main thread each time a library asks.
std::vector<std::pair<std::string, std::string>> desktop_env_defaults(const EnvProbe& probe);

// Whether a GPU renders: a render node, or QUORVENITH_GPU=on (QUORVENITH_GPU=off: never).
bool gpu_renders(const EnvProbe& probe);
// The same for this process.
bool gpu_renders();

using XDisplayPtr = std::unique_ptr<_XDisplay, int (*)(_XDisplay*)>;

// Applies desktop_env_defaults to this process; call before GTK starts. Keep the answered
// connection until GTK has opened its own: closing the last client makes a bare X server reset,
// and GTK's connection would then fail.
XDisplayPtr apply_desktop_env_defaults();

}  // namespace qv::platform::desktop
