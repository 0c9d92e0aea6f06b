// Rules of the desktop backend that need no display: permissions and accelerator texts.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/desktop/accelerator.hpp"
#include "platform/desktop/bridge.hpp"
#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/desktop_env.hpp"

#include <map>
#include <set>

namespace qv::platform::desktop {
namespace {

// Each case describes a machine by its variables, its files and whether a compositor runs, and
// lists just the variables that the function should add. An empty expectation means that nothing
// is changed.
TEST(DesktopEnv, StartUpDefaultsFollowTheMachineAndNeverOverrideTheUser) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Vars env;
    std::set<std::string> files;
    Vars expected;
    bool compositor = false;
  };
  const Vars cpu_paint = {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
  // The full set, expected only when QUORVENITH_GPU is "off", with or without a GPU or a
  // compositor.
  const Vars software = {{"GDK_GL", "disable"},
                         {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                         {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
                         {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
  // GL and the DMA-BUF renderer stay for the compositing path: a compositor may start later.
  const Vars no_gpu = {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}, {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
  const Vars no_bus = {{"DBUS_SESSION_BUS_ADDRESS", "disabled:"}};
  // Built by a lambda called on the spot, so that the merged map can be const.
  const auto both = [&] {
    Vars v = no_gpu;
    v.insert(no_bus.begin(), no_bus.end());
    return v;
  }();
  // Has a bus address already, so the cases that use it show the graphics choice alone.
  const Vars session = {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus"}, {"PATH", "/usr/bin"}};
  // A variable the user has set is missing from the expected additions while the others still
  // come: with their own render device, only CPU painting is added. A bus counts as available
  // through its address, a socket named bus in XDG_RUNTIME_DIR, or dbus-launch in a PATH
  // directory; with "/opt/bin:/usr/bin" it is found in the second. The bus cases list a render
  // node to keep the graphics defaults out of the result.
  const std::vector<Case> cases = {
      {"no GPU, no bus", {{"PATH", "/usr/bin"}}, {}, both},
      {"a GPU keeps the toolkit's choice", session, {"/dev/dri/renderD128"}, {}},
      {"a second render node counts too", session, {"/dev/dri/renderD129"}, {}},
      {"no GPU", session, {}, no_gpu},
      {"no GPU under a compositor keeps GL for clean transparency but paints on the CPU", session, {}, cpu_paint,
       true},
      {"forced off under a compositor", [&] { Vars v = session; v["QUORVENITH_GPU"] = "off"; return v; }(), {},
       software, true},
      {"forced off with a GPU", [&] { Vars v = session; v["QUORVENITH_GPU"] = "off"; return v; }(),
       {"/dev/dri/renderD128"}, software},
      {"forced on without a GPU", [&] { Vars v = session; v["QUORVENITH_GPU"] = "on"; return v; }(), {}, {}},
      {"the user's own GL setting stays",
       [&] { Vars v = session; v["GDK_GL"] = "gles"; return v; }(), {},
       no_gpu},
      {"the user's own render device stays",
       [&] { Vars v = session; v["WEBKIT_WEB_RENDER_DEVICE_FILE"] = "/dev/dri/card0"; return v; }(), {},
       {{"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}}},
      {"the user's own painting setting stays",
       [&] { Vars v = session; v["WEBKIT_SKIA_ENABLE_CPU_RENDERING"] = "0"; return v; }(), {},
       {{"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}}},
      {"the user bus socket", {{"PATH", "/usr/bin"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {"/dev/dri/renderD128", "/run/user/1000/bus"}, {}},
      {"dbus-launch can start a bus", {{"PATH", "/opt/bin:/usr/bin"}}, {"/dev/dri/renderD128", "/usr/bin/dbus-launch"},
       {}},
      {"no bus and nothing to launch one", {{"PATH", "/opt/bin:/usr/bin"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       {"/dev/dri/renderD128"}, no_bus},
  };
  for (const auto& c : cases) {
    // Stands in for the real environment and file system, so the result does not depend on the
    // machine running the test. As with getenv, an unset variable gives nullptr. The pointers lead
    // into c.env, which outlives the call.
    const EnvProbe probe{[&](const char* name) -> const char* {
                           auto it = c.env.find(name);
                           return it == c.env.end() ? nullptr : it->second.c_str();
                         },
                         [&](const std::string& path) { return c.files.count(path) > 0; },
                         [&] { return c.compositor; }};
    const auto got = desktop_env_defaults(probe);
    // Copied into a map so that the order of the additions does not matter.
    EXPECT_EQ(Vars(got.begin(), got.end()), c.expected) << c.name;
  }
}

// Uses the app's real capabilities, so changing a grant in the configuration can change the
// results here.
TEST(ShellPermissions, CapabilityWindowsGetGrantedOperationsOnly) {
  const auto config = config::build_app_config();
  struct Case {
    std::string label;
    std::string permission;
    std::string error;  // "" when allowed
  };
  // A known window is still refused what it was not granted: "main" may set its size but not its
  // position. "outsider" is refused even app:version, and "Main" shows that labels are compared
  // with their case.
  const std::vector<Case> cases = {
      {"main", "window:set_size", ""},
      {"copilot", "window:start_dragging", ""},
      {"stealth-test", "shell:open", ""},
      {"copilot", "event:listen", ""},
      {"main", "window:set_position", "window:set_position not allowed on window 'main'"},
      {"main", "global_shortcut:register", "global_shortcut:register not allowed on window 'main'"},
      {"outsider", "window:show", "window:show not allowed on window 'outsider'"},
      {"outsider", "app:version", "app:version not allowed on window 'outsider'"},
      {"Main", "window:show", "window:show not allowed on window 'Main'"},
  };
  for (const auto& c : cases) {
    auto r = check_permission(config.capabilities, c.label, c.permission);
    EXPECT_EQ(r.ok(), c.error.empty()) << c.label << " " << c.permission;
    if (!r.ok()) {
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

// Covers both directions: texts that translate, and texts that must be refused with a message
// quoting the input.
TEST(Accelerators, TextsBecomeGtkForm) {
  struct Case {
    std::string text;
    std::string gtk;  // "" when refused
    std::string error;
  };
  // Modifiers keep the order they were written in, and one named twice, as in Ctrl+Control,
  // appears once. A letter key becomes upper case, while space and Page_Down take GTK's key names.
  // "Ctrl+Shift" has no key at all, whereas "S+Ctrl" has one in the wrong place, so their messages
  // differ.
  const std::vector<Case> cases = {
      {"CommandOrControl+Shift+S", "<Ctrl><Shift>S", ""},
      {"Shift+CommandOrControl+Z", "<Shift><Ctrl>Z", ""},
      {"Alt+CmdOrCtrl+h", "<Alt><Ctrl>H", ""},
      {"Ctrl+Control+Q", "<Ctrl>Q", ""},
      {"Super+F12", "<Super>F12", ""},
      {"ctrl+space", "<Ctrl>space", ""},
      {"CommandOrControl+1", "<Ctrl>1", ""},
      {"PageDown", "Page_Down", ""},
      {"", "", "invalid accelerator ``"},
      {"Ctrl+", "", "invalid accelerator `Ctrl+`"},
      {"Ctrl+Shift", "", "no key in `Ctrl+Shift`"},
      {"S+Ctrl", "", "the key must come last in `S+Ctrl`"},
      {"Ctrl+Bogus", "", "unknown key `Bogus` in `Ctrl+Bogus`"},
  };
  for (const auto& c : cases) {
    auto r = to_gtk_accelerator(c.text);
    if (c.error.empty()) {
      // Must stop the test on failure, because the next line reads the value.
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, c.gtk) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    }
  }
}

TEST(DataDirectory, XdgDataHomeThenHome) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;  // "" when it fails
  };
  // A relative or empty XDG_DATA_HOME counts as unset and falls back to .local/share under HOME.
  // With neither variable set there is no directory to name, and the call must fail.
  const std::vector<Case> cases = {
      {"/data", "/home/u", "/data/app.id"},
      {nullptr, "/home/u", "/home/u/.local/share/app.id"},
      {"relative/path", "/home/u", "/home/u/.local/share/app.id"},
      {"", "/home/u", "/home/u/.local/share/app.id"},
      {nullptr, nullptr, ""},
  };
  // A null value means unset, which setenv cannot express; the 1 makes it replace an existing
  // value.
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  };
  // Copied into strings because the pointers from getenv may not survive the setenv calls in the
  // loop.
  std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  std::string saved_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  for (const auto& c : cases) {
    set("XDG_DATA_HOME", c.xdg);
    set("HOME", c.home);
    auto dir = data_dir_for("app.id");
    EXPECT_EQ(dir.ok() ? dir->string() : "", c.expected);
  }
  setenv("HOME", saved_home.c_str(), 1);
  setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
}

// WebKit ignores a level that it finds out of order, with only a warning on the console.
TEST(WebProcessMemory, WebKitTakesEveryLevelAsGiven) {
  // Static so that the handler can count without a capture; a lambda with captures would not
  // convert to the C function pointer GLib takes.
  static int refusals = 0;
  // The setters return nothing, and a refused value shows only as a critical log message, so those
  // are counted while the settings are built.
  auto previous = g_log_set_default_handler(
      [](const gchar*, GLogLevelFlags level, const gchar*, gpointer) {
        if ((level & G_LOG_LEVEL_CRITICAL) != 0) ++refusals;
      },
      nullptr);
  auto settings = web_process_memory_settings();
  // Put back before the checks, so that messages logged from here on are handled as usual again.
  g_log_set_default_handler(previous, nullptr);

  EXPECT_EQ(refusals, 0);
  // Reading the values back also catches a level that was dropped and left at WebKit's default.
  EXPECT_EQ(webkit_memory_pressure_settings_get_memory_limit(settings.get()), kWebProcessMemory.limit_mb);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_conservative_threshold(settings.get()),
                   kWebProcessMemory.conservative);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_strict_threshold(settings.get()), kWebProcessMemory.strict);
  EXPECT_DOUBLE_EQ(webkit_memory_pressure_settings_get_poll_interval(settings.get()), kWebProcessMemory.check_s);
  EXPECT_EQ(webkit_memory_pressure_settings_get_kill_threshold(settings.get()), 0.0) << "a web process is never killed";
}

}  // namespace
}  // namespace qv::platform::desktop
