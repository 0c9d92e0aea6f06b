// Toolkit settings chosen for this machine before GTK and WebKit start.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv::platform::desktop {

struct EnvProbe {
  std::function<const char*(const char*)> get;     // an environment variable, or null
  std::function<bool(const std::string&)> exists;  // a file or directory
};

// Variables to set (name, value); a variable the user set is never changed.
// - No GPU render node (or QUORVENITH_GPU=off): GL and the DMA-BUF renderer only cost start-up time
//   (measured: ~200 ms for the GL probe and ~90 ms for the renderer), so both are turned off;
//   QUORVENITH_GPU=on keeps the toolkit's own choice.
// - No session bus and no way to launch one: an address that fails at once, instead of a bus
//   launch attempt that blocks the main thread each time a library asks.
std::vector<std::pair<std::string, std::string>> desktop_env_defaults(const EnvProbe& probe);

// Applies desktop_env_defaults to this process; call before GTK starts.
void apply_desktop_env_defaults();

}  // namespace qv::platform::desktop
