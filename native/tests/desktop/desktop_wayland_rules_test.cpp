// The toolkit backend chosen before GTK starts on a Wayland session.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/desktop/desktop_env.hpp"

namespace qv::platform::desktop {
namespace {

TEST(DesktopEnvWayland, XWaylandIsChosenWhereItRunsUnlessTheUserChoseOtherwise) {
  using Vars = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Vars env;
    // An empty optional means that no GDK_BACKEND default may be returned, which is not the same
    // as one with an empty value.
    std::optional<std::string> backend;  // the GDK_BACKEND default, if any
  };
  const Vars xwayland = {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};
  // Takes base by value, so xwayland stays as it is for the other rows. Assigning through the key
  // replaces a value already there: the empty DISPLAY row turns ":0" into "".
  const auto with = [&](Vars base, const Vars& more) {
    for (const auto& [k, v] : more) base[k] = v;
    return base;
  };
  const std::vector<Case> cases = {
      {"a Wayland display with XWayland", xwayland, "x11"},
      {"a Wayland session with XWayland", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":1"}}, "x11"},
      {"the user's GDK_BACKEND stays", with(xwayland, {{"GDK_BACKEND", "wayland"}}), std::nullopt},
      {"an empty GDK_BACKEND of the user stays", with(xwayland, {{"GDK_BACKEND", ""}}), std::nullopt},
      {"QUORVENITH_WAYLAND=native", with(xwayland, {{"QUORVENITH_WAYLAND", "native"}}), std::nullopt},
      {"another QUORVENITH_WAYLAND value", with(xwayland, {{"QUORVENITH_WAYLAND", "Native"}}), "x11"},
      {"no XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}, std::nullopt},
      {"an empty DISPLAY", with(xwayland, {{"DISPLAY", ""}}), std::nullopt},
      {"an X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, std::nullopt},
      {"an empty WAYLAND_DISPLAY", {{"WAYLAND_DISPLAY", ""}, {"DISPLAY", ":0"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Variables are looked up in the row's map, not in the process environment, so the session
    // running the tests cannot change the outcome. The other two callbacks answer false for each
    // row.
    const EnvProbe probe{[&](const char* name) -> const char* {
                           auto it = c.env.find(name);
                           // Null stands for an unset variable and "" for one set to nothing; the
                           // row with the user's empty GDK_BACKEND needs that difference.
                           return it == c.env.end() ? nullptr : it->second.c_str();
                         },
                         [](const std::string&) { return false; }, [] { return false; }};
    // Declared inside the loop so that one row's backend cannot carry over into the next.
    std::optional<std::string> backend;
    for (const auto& [name, value] : desktop_env_defaults(probe))
      if (name == "GDK_BACKEND") backend = value;
    EXPECT_EQ(backend, c.backend) << c.name;
  }
}

}  // namespace
}  // namespace qv::platform::desktop
