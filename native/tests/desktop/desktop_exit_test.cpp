// How the desktop app ends: fatal start-up failures and exit from another thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "config/app_config.hpp"
#include "platform/desktop/desktop_app.hpp"
#include "platform/desktop/desktop_app_impl.hpp"

namespace qv::platform::desktop {
namespace {

// The configuration without windows: no web process is started.
AppConfig windowless() {
  // Starts from the real configuration, so everything but the windows is as the app has it.
  auto config = config::build_app_config();
  config.windows.clear();
  return config;
}

// Each EXPECT_EXIT statement runs in a child process, which must end with status 101 and print
// text matching the pattern to stderr.
TEST(DesktopExitDeathTest, FatalStartFailuresEndTheProcessWithTheirText) {
  // The threadsafe style runs the test binary afresh for each child instead of going on from a
  // fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  EXPECT_EXIT(
      {
        Builder b;
        b.setup = [](App&) -> Result<void> { return Error("tray host exploded").context("build tray"); };
        run_app(windowless(), std::move(b));
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: build tray: tray host exploded");

  EXPECT_EXIT(
      {
        auto config = config::build_app_config();
        config.windows.push_back(config.windows.front());
        Builder b;
        b.setup = [](App&) -> Result<void> {
          std::abort();  // never reached: the windows come first
        };
        run_app(std::move(config), std::move(b));
      },
      ::testing::ExitedWithCode(101),
      "Failed to setup app: create window 'main': a window with label `main` already exists");

  EXPECT_EXIT(
      {
        unsetenv("DISPLAY");
        run_app(windowless(), Builder{});
      },
      ::testing::ExitedWithCode(101),
      "error while running the application: GTK could not be initialised: cannot open the display ``");
}

TEST(DesktopExit, ExitFromAWorkerEndsTheLoopWithItsStatusAndLaterPostsFail) {
  auto started = DesktopApp::start(windowless(), Builder{});
  // Besides an error or an app, start can report that another instance took over, which the next
  // check rules out.
  if (auto* failure = std::get_if<DesktopApp::StartError>(&started)) FAIL() << failure->error.full();
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<DesktopApp>>(started)) << "handed over to another instance";
  auto app = std::get<std::shared_ptr<DesktopApp>>(started);

  // exit may come before or after run() starts; run() must return 7 either way.
  std::thread worker([app] { app->exit(7); });
  EXPECT_EQ(app->run(), 7);
  worker.join();

  auto late = app->run_on_main_thread([] {});
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "the event loop has ended");
  // With the loop gone, create_window must return an error from a foreign thread instead of
  // waiting for an answer.
  std::thread([app] {
    WindowConfig late;
    late.label = "late";
    auto created = app->create_window(late);
    ASSERT_FALSE(created.ok());
    EXPECT_EQ(created.error().full(), "create window: the event loop has ended");
  }).join();
}

}  // namespace
}  // namespace qv::platform::desktop
