/*
 * Runs the application's setup step in a TestApp and checks the shortcut, menu, tray, close
 * handling and the optional stealth page. Recorder supplies a SetupEnv whose migrate and sleep
 * just record their calls, so no files move and no time passes; with() turns that into the setup
 * function a builder takes. Some work runs as tasks or waits in the main-thread queue, so tests
 * call wait_tasks, and pump where needed, before they look at its results.
 */
#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/shell_app.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::ShortcutState;
using platform::testing::TestApp;
using Strings = std::vector<std::string>;

// The callbacks hold copies of the shared pointers, so they stay valid after the Recorder is gone
// and write to the same data the test reads.
struct Recorder {
  std::shared_ptr<std::vector<std::chrono::milliseconds>> slept =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::shared_ptr<int> migrations = std::make_shared<int>(0);

  SetupEnv env(std::optional<std::string> stealth_test = std::nullopt) const {
    SetupEnv e;
    e.migrate = [m = migrations] { ++*m; };
    e.stealth_test = std::move(stealth_test);
    e.sleep = [s = slept](std::chrono::milliseconds d) { s->push_back(d); };
    return e;
  }
};

std::shared_ptr<TestApp> new_app() { return std::make_shared<TestApp>(testing::main_only_config()); }

auto with(SetupEnv env) {
  return [env = std::move(env)](platform::App& app) { return setup_app_with(app, env); };
}

TEST(SetupApp, InstallsShortcutMenuTrayAndCloseToHide) {
  Recorder rec;
  testing::LogCapture logs;
  auto app = testing::started_app(with(rec.env()));

  EXPECT_EQ(app->shortcuts(), Strings{"CommandOrControl+Shift+S"});
  EXPECT_EQ(*rec.migrations, 1);
  EXPECT_EQ(app->menu().size(), 3u);
  EXPECT_EQ(app->tray_tooltip(), "Quorvenith");
  EXPECT_EQ(app->tray_menu().size(), 4u);

  auto main = app->test_window("main");
  // Without the installed close handler this would remove the window; with it the window hides and
  // stays registered.
  main->request_close();
  EXPECT_EQ(app->get_window("main"), main) << "a close request keeps the window";
  EXPECT_FALSE(main->visible());
  EXPECT_EQ(main->requests(), Strings{"hide"});

  app->wait_tasks();
  EXPECT_TRUE(rec.slept->empty()) << "no stealth test without the variable";
  EXPECT_TRUE(logs.lines().empty());
}

TEST(SetupApp, ShortcutFailureOnlyWarns) {
  auto app = new_app();
  app->fail_shortcut("HotKey already registered");
  testing::LogCapture logs;
  Recorder rec;
  auto started = app->start(testing::shell_builder(with(rec.env())));
  ASSERT_TRUE(started.ok());
  EXPECT_EQ(logs.lines(), Strings{"WARN quorvenith_desktop_lib] [shortcut] failed to register screenshot "
                                  "shortcut: HotKey already registered"});
  EXPECT_EQ(app->tray_menu().size(), 4u) << "the later steps still ran";
  // After a refused registration a press must not emit the event.
  app->press_shortcut(ShortcutState::Pressed);
  EXPECT_TRUE(app->emitted("screenshot-requested").empty());
}

TEST(SetupApp, MenuOrTrayFailureFailsTheStep) {
  struct Case {
    std::string what;
    std::function<void(TestApp&)> arrange;
    std::string error;
    bool tray_built;
    bool close_handled;
  };
  // The rows show the order of the steps: close handling is installed after the menu and before
  // the tray, so it is missing after a menu failure and present after a tray failure.
  const std::vector<Case> cases = {
      {"menu", [](TestApp& a) { a.fail_menu("menu bar refused"); }, "menu bar refused", false, false},
      {"tray", [](TestApp& a) { a.fail_tray("indicator refused"); }, "indicator refused", false, true},
  };
  for (const auto& c : cases) {
    auto app = new_app();
    c.arrange(*app);
    Recorder rec;
    // The stealth variable is set here, so the empty sleep list below proves that the failure, and
    // not an unset variable, kept that test from starting.
    auto started = app->start(testing::shell_builder(with(rec.env("1"))));
    ASSERT_FALSE(started.ok()) << c.what;
    EXPECT_EQ(started.error().message(), c.error) << c.what;
    EXPECT_EQ(!app->tray_menu().empty(), c.tray_built) << c.what;
    app->test_window("main")->request_close();
    EXPECT_EQ(app->get_window("main") != nullptr, c.close_handled) << c.what;
    app->wait_tasks();
    EXPECT_TRUE(rec.slept->empty()) << c.what << ": no stealth test after a failure";
  }
}

TEST(ScreenshotShortcut, EmitsNullOnPressOnly) {
  auto app = testing::started_app(with(Recorder().env()));
  app->press_shortcut(ShortcutState::Released);
  EXPECT_TRUE(app->emitted("screenshot-requested").empty());
  app->press_shortcut(ShortcutState::Pressed);
  app->press_shortcut(ShortcutState::Released);
  app->press_shortcut(ShortcutState::Pressed);
  auto events = app->emitted("screenshot-requested");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) EXPECT_TRUE(e.payload.is_null());
  // The count without a name filter shows that no other event was sent.
  EXPECT_EQ(app->emitted().size(), 2u);
}

TEST(StealthTest, RunsAfterTheDelayWithTheParsedFlag) {
  struct Case {
    std::optional<std::string> value;
    bool stealth_on;
  };
  // The match is exact: TRUE still opens the page, but with the flag off.
  const std::vector<Case> cases = {{"on", true}, {"1", true}, {"true", true}, {"TRUE", false}, {"", false}};
  for (const auto& c : cases) {
    Recorder rec;
    testing::LogCapture logs;
    auto app = testing::started_app(with(rec.env(c.value)));
    auto main = app->test_window("main");
    // The exclusion waits in the main-thread queue until pumped.
    main->native()->set_sharing_type(c.stealth_on ? 1 : 0);
    app->wait_tasks();
    // Comes after wait_tasks, because pumping earlier could find the queue still without the
    // change.
    app->pump();

    // 200 ms pass before the main window is looked up; the 1500 ms wait is reached only if the
    // window was found.
    EXPECT_EQ(*rec.slept, (std::vector{200ms, 1500ms})) << *c.value;
    EXPECT_EQ(main->requests().front(), "eval window.location.href = 'stealth-test.html';") << *c.value;
    EXPECT_EQ(main->native()->sharing_type(), c.stealth_on ? 0u : 1u) << *c.value;
    EXPECT_EQ(logs.lines(),
              (Strings{fmt::format("INFO quorvenith_desktop_lib] [stealth-test] auto-opened (stealth_on={})",
                                   c.stealth_on),
                       fmt::format("INFO quorvenith_desktop_lib::stealth] [stealth] window 'main' sharingType={} "
                                   "(excluded={})",
                                   c.stealth_on ? 0 : 1, c.stealth_on)}))
        << *c.value;
  }
}

TEST(StealthTest, FailureIsLoggedAsError) {
  auto app = testing::started_app();
  // No close handling is installed here, so the close removes the window and the later lookup
  // fails.
  app->test_window("main")->request_close();
  testing::LogCapture logs;
  auto slept = std::make_shared<int>(0);
  auto handle = std::static_pointer_cast<platform::App>(app);
  auto_open_stealth_test(handle, true, [slept](std::chrono::milliseconds) { ++*slept; });
  EXPECT_EQ(*slept, 1) << "only the start delay";
  EXPECT_EQ(logs.lines(),
            Strings{"ERROR quorvenith_desktop_lib] [stealth-test] auto-open failed: main window not found"});
}

TEST(StealthTest, VariableMustBeValidText) {
  EXPECT_EQ(stealth_test_variable(nullptr), std::nullopt);
  EXPECT_EQ(stealth_test_variable(""), std::optional<std::string>(""));
  EXPECT_EQ(stealth_test_variable("on"), std::optional<std::string>("on"));
  EXPECT_EQ(stealth_test_variable("caf\xc3\xa9"), std::optional<std::string>("caf\xc3\xa9"));
  // In order: a byte that never occurs in UTF-8, a two-byte sequence cut short, an overlong form
  // of the slash, the surrogate U+D800, and U+110000, one past the last code point.
  for (const char* bad : {"\xff", "on\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"})
    EXPECT_EQ(stealth_test_variable(bad), std::nullopt) << "invalid UTF-8 is not read";
}

}  // namespace
}  // namespace qv
