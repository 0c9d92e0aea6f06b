/*
 * Checks the commands that open windows, by comparing the requests each test window recorded, in
 * order. The copilot overlay is a second window beside the main one and is created only when none
 * is open, whereas the stealth test page takes over the main window: it is loaded, placed, shown
 * and focused, and then the capture exclusion is requested. Pauses go through an injected
 * function, so the tests that pass FakeSleep can check their length without waiting. The last test
 * covers the parsing of the flag's text.
 */
#include <gtest/gtest.h>

#include <thread>

#include "lib/windows.hpp"
#include "support/log_capture.hpp"
#include "support/shell_app.hpp"

namespace qv {
namespace {

using namespace std::chrono_literals;
using platform::testing::TestApp;
using Strings = std::vector<std::string>;

// Records the pauses instead of waiting.
struct FakeSleep {
  // Shared with the callables from fn(), so pauses recorded through a copy of one still reach the
  // vector the test reads.
  std::shared_ptr<std::vector<std::chrono::milliseconds>> slept =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  Sleep fn() const {
    return [slept = slept](std::chrono::milliseconds d) { slept->push_back(d); };
  }
};

TEST(CopilotWindow, CreatedOnceWithOverlayProperties) {
  auto app = testing::started_app();
  auto first = app->invoke("open_copilot_window", Json::object());
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.json, "null");

  auto copilot = app->test_window("copilot");
  ASSERT_TRUE(copilot);
  const auto& c = copilot->config();
  EXPECT_EQ(c.url, "index.html");
  EXPECT_EQ(c.title, "Quorvenith");
  EXPECT_EQ(c.width, 600);
  EXPECT_EQ(c.height, 700);
  EXPECT_EQ(c.min_width, 320);
  EXPECT_EQ(c.min_height, 240);
  EXPECT_TRUE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_TRUE(c.transparent);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_TRUE(c.visible);
  // The window is created visible, so focusing is the one request that follows and no "show" is
  // expected.
  EXPECT_EQ(copilot->requests(), Strings{"set_focus"});

  auto second = app->invoke("open_copilot_window", Json::object());
  EXPECT_EQ(second.json, "null");
  // Compares pointers: the second call must leave the same window object in place, not an equal
  // replacement.
  EXPECT_EQ(app->test_window("copilot"), copilot);
  EXPECT_EQ(copilot->requests(), Strings{"set_focus"}) << "the second call must not focus";
  EXPECT_EQ(app->windows().size(), 2u);
}

TEST(CopilotWindow, HiddenOverlayStaysHidden) {
  auto app = testing::started_app();
  ASSERT_TRUE(open_copilot_window(*app));
  auto copilot = app->test_window("copilot");
  (void)copilot->hide();
  EXPECT_EQ(app->invoke("open_copilot_window", Json::object()).json, "null");
  EXPECT_FALSE(copilot->visible());
  // The "hide" is the test's own request; the command added neither a "show" nor a second
  // "set_focus" after it.
  EXPECT_EQ(copilot->requests(), (Strings{"set_focus", "hide"}));
}

TEST(CopilotWindow, ClosedOverlayComesBackCapturable) {
  auto app = testing::started_app();
  ASSERT_TRUE(open_copilot_window(*app));
  auto ex = app->invoke("set_window_capture_excluded", {{"label", "copilot"}, {"excluded", true}});
  ASSERT_TRUE(ex.ok) << ex.json;
  auto old = app->test_window("copilot");
  EXPECT_EQ(old->native()->sharing_type(), 0u);

  // Closing drops the label from the app while `old` keeps the object alive, so the reopened
  // window cannot pass for new by reusing its address.
  old->request_close();
  ASSERT_FALSE(app->get_window("copilot"));

  EXPECT_EQ(app->invoke("open_copilot_window", Json::object()).json, "null");
  auto reopened = app->test_window("copilot");
  ASSERT_TRUE(reopened);
  EXPECT_NE(reopened, old);
  EXPECT_EQ(reopened->config().width, 600);
  // The exclusion belongs to the native window, not to the label: the 0 set on the old window does
  // not carry over.
  EXPECT_EQ(reopened->native()->sharing_type(), 1u);
}

TEST(CopilotWindow, CreationFailureAnswersTheShellText) {
  auto app = testing::started_app();
  app->fail_window_creation("window creation failed: no display");
  auto a = app->invoke("open_copilot_window", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.error_value(), "window creation failed: no display");
  EXPECT_FALSE(app->get_window("copilot"));
}

TEST(StealthTestWindow, RequestsPauseThenExclusion) {
  for (bool stealth_on : {true, false}) {
    auto app = testing::started_app();
    auto main = app->test_window("main");
    // Starts from the opposite of the wanted type, so the change can be seen: with stealth on it
    // goes from 1 to 0, with stealth off from 0 to 1.
    main->native()->set_sharing_type(stealth_on ? 1 : 0);
    FakeSleep sleep;
    testing::LogCapture logs;

    // From a runtime worker: the exclusion is posted to the main thread.
    Result<void> result = Error("not run");
    std::thread worker([&] { result = open_stealth_test_window(*app, stealth_on, sleep.fn()); });
    worker.join();
    ASSERT_TRUE(result.ok()) << result.error().message();

    EXPECT_EQ(main->requests(), (Strings{"eval window.location.href = 'stealth-test.html';",
                                         "set_position 120 120", "set_size 480 360", "show", "set_focus"}));
    EXPECT_EQ(*sleep.slept, std::vector{1500ms});
    EXPECT_EQ(main->native()->sharing_type(), stealth_on ? 1u : 0u) << "applied only on the main thread";
    // Exactly one task was queued, and running it on this thread applies the type and writes the
    // log line.
    EXPECT_EQ(app->pump(), 1u);
    EXPECT_EQ(main->native()->sharing_type(), stealth_on ? 0u : 1u);
    EXPECT_EQ(logs.lines(), Strings{fmt::format(
                                "INFO quorvenith_desktop_lib::stealth] [stealth] window 'main' sharingType={} "
                                "(excluded={})",
                                stealth_on ? 0 : 1, stealth_on)});
  }
}

// Each case breaks one precondition, through the app's state or the arguments, and expects the
// complete error text. In the script case the navigation is what fails, so the steps after it must
// not be reached.
TEST(StealthTestWindow, CommandFailuresChangeNothing) {
  struct Case {
    std::string what;
    std::function<void(TestApp&)> arrange;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"no main window", [](TestApp& a) { a.test_window("main")->request_close(); }, {{"stealthOn", true}},
       "main window not found"},
      {"script refused", [](TestApp& a) { a.test_window("main")->fail_eval("web view is gone"); },
       {{"stealthOn", false}}, "web view is gone"},
      {"missing stealthOn", [](TestApp&) {}, Json::object(),
       "invalid args `stealthOn` for command `open_stealth_test_window`: command open_stealth_test_window "
       "missing required key stealthOn"},
  };
  for (const auto& c : cases) {
    auto app = testing::started_app();
    c.arrange(*app);
    auto a = app->invoke("open_stealth_test_window", c.args);
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_EQ(a.error_value(), c.error) << c.what;
    // The first case has closed the main window, so there are no requests to look at.
    if (auto main = app->test_window("main")) {
      // A match at position 0 is a prefix test: it rules out set_position, set_size and set_focus.
      for (const auto& r : main->requests()) EXPECT_EQ(r.rfind("set_", 0), std::string::npos) << c.what;
    }
  }
}

TEST(StealthTestWindow, ExclusionFailureIsItsOutermostMessage) {
  auto app = testing::started_app();
  app->test_window("main")->null_ns_window();
  FakeSleep sleep;
  // Called on the test's own thread, so the exclusion's failure is in the returned result without
  // a pump().
  auto r = open_stealth_test_window(*app, true, sleep.fn());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "ns_window returned null");
  // The five are the script, position, size, show and focus; a failed exclusion does not undo
  // them.
  EXPECT_EQ(app->test_window("main")->requests().size(), 5u) << "window requests were made first";
}

// Matching is case-sensitive and trims nothing: "true" is on, while "TRUE", "true " and the empty
// string are off.
TEST(StealthFlag, OnlyExactOnValues) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"1", true},     {"on", true},   {"true", true}, {"TRUE", false}, {"On", false},
      {"", false},     {"0", false},   {"yes", false}, {" on", false},  {"true ", false},
  };
  // The quotes in the message make an empty value or a stray blank visible when a case fails.
  for (const auto& [value, expected] : cases) EXPECT_EQ(parse_stealth_flag(value), expected) << '"' << value << '"';
}

}  // namespace
}  // namespace qv
