/*
 * Checks that excluding a window from capture shows up as sharing type 0 on its native window, and
 * allowing capture as type 1, with one log line for each applied change. Commands invoked on the
 * test's own thread have taken effect by the time they answer, while a call from another thread
 * only queues the change until pump() runs. The failure tests read the sharing type together with
 * the captured log, so neither a stray change nor a premature log line gets through.
 */
#include <gtest/gtest.h>

#include <thread>

#include "stealth/stealth.hpp"
#include "support/log_capture.hpp"
#include "support/shell_app.hpp"

namespace qv {
namespace {

using Strings = std::vector<std::string>;

// Type and flag are passed separately, so each expectation also fixes how they pair: ("copilot",
// 0, true) ends in "window 'copilot' sharingType=0 (excluded=true)".
std::string stealth_line(const std::string& label, int type, bool excluded) {
  return fmt::format("INFO quorvenith_desktop_lib::stealth] [stealth] window '{}' sharingType={} (excluded={})",
                     label, type, excluded);
}

TEST(CaptureExclusion, CommandSetsSharingTypeOfAHiddenOverlay) {
  auto app = testing::started_app();
  ASSERT_TRUE(open_copilot_window(*app));
  auto copilot = app->test_window("copilot");
  (void)copilot->hide();
  // Capturing starts once the overlay is open and hidden, so the exact list at the end holds only
  // what the three commands logged.
  testing::LogCapture logs;

  auto on = app->invoke("set_window_capture_excluded", {{"label", "copilot"}, {"excluded", true}});
  EXPECT_TRUE(on.ok);
  EXPECT_EQ(on.json, "null");
  EXPECT_EQ(copilot->native()->sharing_type(), 0u) << "applied before the answer";
  EXPECT_FALSE(copilot->visible());

  // Repeating a state is not an error and is not skipped: it logs a second, identical line.
  auto again = app->invoke("set_window_capture_excluded", {{"label", "copilot"}, {"excluded", true}});
  EXPECT_EQ(again.json, "null");

  auto off = app->invoke("set_window_capture_excluded", {{"label", "copilot"}, {"excluded", false}});
  EXPECT_EQ(off.json, "null");
  EXPECT_EQ(copilot->native()->sharing_type(), 1u);

  EXPECT_EQ(logs.lines(), (Strings{stealth_line("copilot", 0, true), stealth_line("copilot", 0, true),
                                   stealth_line("copilot", 1, false)}));
}

TEST(CaptureExclusion, UnknownLabelsAreNotFound) {
  auto app = testing::started_app();
  testing::LogCapture logs;
  // Labels must match exactly: no overlay is open yet, "Copilot" differs in case and "main " has a
  // trailing space.
  for (const std::string label : {"copilot", "Copilot", "main "}) {
    auto a = app->invoke("set_window_capture_excluded", {{"label", label}, {"excluded", true}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error_value(), fmt::format("window '{}' not found", label));
  }
  // With the overlay open, "Copilot" still finds nothing, so the earlier miss was not just for
  // want of a window.
  ASSERT_TRUE(open_copilot_window(*app));
  auto a = app->invoke("set_window_capture_excluded", {{"label", "Copilot"}, {"excluded", true}});
  EXPECT_EQ(a.error_value(), "window 'Copilot' not found");
  EXPECT_EQ(app->test_window("copilot")->native()->sharing_type(), 1u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(CaptureExclusion, FailuresChangeNothing) {
  auto app = testing::started_app();
  testing::LogCapture logs;

  app->test_window("main")->null_ns_window();
  auto null_window = app->invoke("set_window_capture_excluded", {{"label", "main"}, {"excluded", true}});
  EXPECT_EQ(null_window.error_value(), "ns_window returned null");

  ASSERT_TRUE(open_copilot_window(*app));
  app->fail_posts("event loop closed");
  auto posted = app->invoke("set_window_capture_excluded", {{"label", "copilot"}, {"excluded", true}});
  EXPECT_EQ(posted.error_value(), "run_on_main_thread: event loop closed");
  EXPECT_EQ(app->test_window("copilot")->native()->sharing_type(), 1u);
  EXPECT_TRUE(logs.lines().empty());
}

TEST(CaptureExclusion, FromAWorkerItIsPostedToTheMainThread) {
  auto app = testing::started_app();
  auto main = app->test_window("main");
  testing::LogCapture logs;

  // Starts as an error, so a worker that never assigned it would fail the check after the join.
  Result<void> r = Error("not run");
  std::thread worker([&] { r = stealth::set_capture_excluded(*app, *main, true); });
  worker.join();
  ASSERT_TRUE(r.ok());
  // Success here means only that the request was queued: nothing is applied or logged before
  // pump().
  EXPECT_EQ(main->native()->sharing_type(), 1u);
  EXPECT_TRUE(logs.lines().empty());

  // The request keeps the native window alive until it runs.
  auto native = main->native();
  main->request_close();
  main.reset();
  EXPECT_EQ(app->pump(), 1u);
  EXPECT_EQ(native->sharing_type(), 0u);
  EXPECT_EQ(logs.lines(), Strings{stealth_line("main", 0, true)});
}

}  // namespace
}  // namespace qv
