// Rules of the desktop backend that need no display: permissions and accelerator texts.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "platform/desktop/accelerator.hpp"
#include "platform/desktop/bridge.hpp"
#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop {
namespace {

TEST(ShellPermissions, CapabilityWindowsGetGrantedOperationsOnly) {
  const auto config = config::build_app_config();
  struct Case {
    std::string label;
    std::string permission;
    std::string error;  // "" when allowed
  };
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

TEST(Accelerators, TextsBecomeGtkForm) {
  struct Case {
    std::string text;
    std::string gtk;  // "" when refused
    std::string error;
  };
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
  const std::vector<Case> cases = {
      {"/data", "/home/u", "/data/app.id"},
      {nullptr, "/home/u", "/home/u/.local/share/app.id"},
      {"relative/path", "/home/u", "/home/u/.local/share/app.id"},
      {"", "/home/u", "/home/u/.local/share/app.id"},
      {nullptr, nullptr, ""},
  };
  auto set = [](const char* name, const char* value) {
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  };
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

}  // namespace
}  // namespace qv::platform::desktop
