/*
 * Works out environment defaults for GTK, WebKit and D-Bus and sets them in this process.
 * desktop_env_defaults decides from an EnvProbe alone and returns name and value pairs, so it can
 * be run against invented surroundings. apply_desktop_env_defaults gives it the real environment,
 * file system and X display, then writes the pairs.
 */
#include "platform/desktop/desktop_env.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace qv::platform::desktop {

namespace {

bool any_render_node(const EnvProbe& probe) {
  // Tries renderD128 to renderD135, as DRM numbers its render nodes from 128.
  for (int minor = 128; minor < 136; ++minor)
    if (probe.exists("/dev/dri/renderD" + std::to_string(minor))) return true;
  return false;
}

bool on_path(const EnvProbe& probe, std::string_view program) {
  const char* path = probe.get("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const auto colon = dirs.find(':');
    // Without a colon, find gives npos and substr takes the rest. "/usr/bin::/bin" tries /usr/bin,
    // skips the empty entry, then tries /bin.
    const auto dir = dirs.substr(0, colon);
    if (!dir.empty() && probe.exists(std::string(dir) + "/" + std::string(program))) return true;
    dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
  }
  return false;
}

bool is_set(const EnvProbe& probe, const char* name) {
  const char* value = probe.get(name);
  return value != nullptr && *value != '\0';
}

bool wayland_session(const EnvProbe& probe) {
  const char* session = probe.get("XDG_SESSION_TYPE");
  return is_set(probe, "WAYLAND_DISPLAY") || (session != nullptr && std::string_view(session) == "wayland");
}

// Whether the display's screen has a compositing manager (the owner of _NET_WM_CM_S<n>).
bool compositor_runs(Display* display) {
  if (display == nullptr) return false;
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(display));
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

EnvProbe process_probe(std::function<bool()> compositor) {
  return EnvProbe{[](const char* name) { return std::getenv(name); },
                  [](const std::string& path) {
                    std::error_code ec;
                    // The error_code overload makes a failed lookup count as absent instead of
                    // throwing.
                    return std::filesystem::exists(path, ec);
                  },
                  std::move(compositor)};
}

}  // namespace

bool gpu_renders(const EnvProbe& probe) {
  const char* gpu = probe.get("QUORVENITH_GPU");
  const std::string_view choice = gpu != nullptr ? gpu : "auto";
  // Any value other than "on" or "off", an empty one included, acts like "auto".
  return choice == "on" || (choice != "off" && any_render_node(probe));
}

bool gpu_renders() {
  // The compositor answer is a dummy, since gpu_renders never asks for it.
  return gpu_renders(process_probe([] { return false; }));
}

std::vector<std::pair<std::string, std::string>> desktop_env_defaults(const EnvProbe& probe) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto set_default = [&](const char* name, const char* value) {
    // Tests for null, not for empty: a variable set to an empty string is kept.
    if (probe.get(name) == nullptr) out.emplace_back(name, value);
  };

  const char* gpu = probe.get("QUORVENITH_GPU");
  const std::string_view choice = gpu != nullptr ? gpu : "auto";
  const bool no_gpu = !gpu_renders(probe);
  if (choice == "off") {
    set_default("GDK_GL", "disable");
    set_default("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  }
  // The compositor is asked only without a GPU and when the choice is not "off". With no render
  // node but a compositor running, only the CPU rendering variable below is set.
  if (no_gpu && (choice == "off" || !probe.compositor())) set_default("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null");
  if (no_gpu) set_default("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");

  const char* wayland = probe.get("QUORVENITH_WAYLAND");
  const bool native = wayland != nullptr && std::string_view(wayland) == "native";
  if (wayland_session(probe) && is_set(probe, "DISPLAY") && !native) set_default("GDK_BACKEND", "x11");

  if (probe.get("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    const char* runtime = probe.get("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus, where D-Bus clients
    // find the user bus without an address.
    const bool user_bus = runtime != nullptr && probe.exists(std::string(runtime) + "/bus");
    if (!user_bus && !on_path(probe, "dbus-launch")) set_default("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  }
  return out;
}

XDisplayPtr apply_desktop_env_defaults() {
  XDisplayPtr display(XOpenDisplay(nullptr), XCloseDisplay);
  const auto probe = process_probe([&] { return compositor_runs(display.get()); });
  // Overwrite is 0, so an existing value stays here too. setenv is not safe beside threads that
  // read the environment.
  for (const auto& [name, value] : desktop_env_defaults(probe)) setenv(name.c_str(), value.c_str(), 0);
  return display;
}

}  // namespace qv::platform::desktop
