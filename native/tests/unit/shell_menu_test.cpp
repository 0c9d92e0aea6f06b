/*
 * Checks the contents of the app menu and the tray menu, and what the handlers do when an item is
 * clicked. The describe functions flatten items to short strings, so whole menus compare as lists.
 * The handler test builds both menus in a started TestApp, clicks by id, waits for the tasks, and
 * reads the requests recorded by the main and copilot windows.
 */
#include <gtest/gtest.h>

#include "lib/menu.hpp"
#include "lib/tray.hpp"
#include "support/shell_app.hpp"

namespace qv {
namespace {

using platform::MenuItem;
using platform::testing::TestApp;
using Strings = std::vector<std::string>;

// A submenu shows its title without its children, so the tests describe the lists of children
// separately.
std::string describe(const MenuItem& item) {
  switch (item.kind) {
    case MenuItem::Kind::Separator: return "---";
    case MenuItem::Kind::Standard: return "std:" + item.id + ":" + item.text;
    case MenuItem::Kind::Action: return "act:" + item.id + ":" + item.text;
    case MenuItem::Kind::Submenu: return "sub:" + item.text;
  }
  // Reached when kind holds a value outside the enumerators above; the switch has no default.
  return "?";
}

Strings describe(const std::vector<MenuItem>& items) {
  Strings out;
  for (const auto& i : items) out.push_back(describe(i));
  return out;
}

TEST(AppMenu, ThreeSubmenusInOrder) {
  auto items = app_menu_items();
  ASSERT_EQ(describe(items), (Strings{"sub:Quorvenith", "sub:Edit", "sub:Window"}));
  EXPECT_EQ(describe(items[0].children),
            (Strings{"std:about:About Quorvenith", "---", "std:services:Services", "---", "std:hide:Hide Quorvenith",
                     "std:hide_others:Hide Others", "std:show_all:Show All", "---", "std:quit:Quit Quorvenith"}));
  EXPECT_EQ(describe(items[1].children), (Strings{"std:undo:Undo", "std:redo:Redo", "---", "std:cut:Cut",
                                                  "std:copy:Copy", "std:paste:Paste", "std:select_all:Select All"}));
  EXPECT_EQ(describe(items[2].children),
            (Strings{"std:minimize:Minimize", "std:zoom:Zoom", "---", "std:close_window:Close Window", "---",
                     "act:menu_show_main:Quorvenith", "act:menu_show_copilot:Copilot Overlay", "---",
                     "std:bring_all_to_front:Bring All to Front"}));
}

TEST(TrayIcon, FourItems) {
  EXPECT_EQ(describe(tray_menu_items()), (Strings{"act:show_main:Show Main", "act:show_copilot:Show Copilot",
                                                  "act:hide_copilot:Hide Copilot", "act:quit:Quit"}));
  for (const auto& i : tray_menu_items()) EXPECT_TRUE(i.accelerator.empty()) << i.id;
}

enum class Source { Menu, Tray };
enum class Overlay { None, Hidden };

// One click and its expected effect. The overlay field is the state set up before the click; an
// empty exit_code means that no exit was requested.
struct HandlerCase {
  Source source;
  std::string id;
  Overlay overlay;
  Strings main_requests;
  Strings copilot_requests;  // of the overlay after the event (a new one when created)
  bool overlay_created = false;
  std::optional<int> exit_code;
};

TEST(MenuAndTrayHandlers, ActByIdOnly) {
  // Ids belong to their own menu: show_main sent to the app menu, or menu_show_main sent to the
  // tray, does nothing, and quit ends the app with code 0 from the tray alone. The leading hide in
  // the Hidden rows comes from the test's own preparation, so a lone hide means that the click
  // left the overlay untouched.
  const std::vector<HandlerCase> cases = {
      {Source::Menu, "menu_show_main", Overlay::None, {"show", "unminimize", "set_focus"}, {}},
      {Source::Menu, "menu_show_copilot", Overlay::None, {}, {"set_focus"}, true},
      {Source::Menu, "menu_show_copilot", Overlay::Hidden, {}, {"hide", "show", "set_focus"}},
      {Source::Menu, "show_main", Overlay::Hidden, {}, {"hide"}},
      {Source::Menu, "quit", Overlay::Hidden, {}, {"hide"}},
      {Source::Tray, "show_main", Overlay::None, {"show", "set_focus"}, {}},
      {Source::Tray, "show_copilot", Overlay::None, {}, {"set_focus"}, true},
      {Source::Tray, "show_copilot", Overlay::Hidden, {}, {"hide", "show", "set_focus"}},
      {Source::Tray, "hide_copilot", Overlay::None, {}, {}},
      {Source::Tray, "hide_copilot", Overlay::Hidden, {}, {"hide", "hide"}},
      {Source::Tray, "quit", Overlay::Hidden, {}, {"hide"}, false, 0},
      {Source::Tray, "menu_show_main", Overlay::Hidden, {}, {"hide"}},
  };
  for (const auto& c : cases) {
    std::string what = (c.source == Source::Menu ? "menu " : "tray ") + c.id;
    auto app = testing::started_app([](platform::App& a) -> Result<void> {
      if (auto r = build_app_menu(a); !r) return r;
      return build_tray_icon(a);
    });
    std::shared_ptr<platform::testing::TestWindow> before;
    if (c.overlay == Overlay::Hidden) {
      ASSERT_TRUE(open_copilot_window(*app));
      before = app->test_window("copilot");
      (void)before->hide();
    }

    if (c.source == Source::Menu)
      app->click_menu(c.id);
    else
      app->click_tray(c.id);
    app->wait_tasks();

    EXPECT_EQ(app->test_window("main")->requests(), c.main_requests) << what;
    auto copilot = app->test_window("copilot");
    // A Hidden row has at least the hide of the preparation, so this branch is for rows where no
    // overlay existed and none may appear.
    if (c.copilot_requests.empty() && c.overlay == Overlay::None) {
      EXPECT_FALSE(copilot) << what;
    } else {
      ASSERT_TRUE(copilot) << what;
      // Pointer identity tells reuse from creation: without an earlier overlay, before is null and
      // a new window differs from it.
      EXPECT_EQ(copilot != before, c.overlay_created) << what;
      // For a hidden overlay and show_copilot the window has recorded set_focus, hide, show,
      // set_focus; dropping the first leaves the three expected.
      auto got = copilot->requests();
      // The focus request of an existing overlay's creation is not the event's.
      if (before) got.erase(got.begin());
      EXPECT_EQ(got, c.copilot_requests) << what;
    }
    EXPECT_EQ(app->exit_code(), c.exit_code) << what;
  }
}

}  // namespace
}  // namespace qv
