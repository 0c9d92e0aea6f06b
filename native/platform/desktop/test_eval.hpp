// Test hook for end-to-end tests: off unless QUORVENITH_TEST_EVAL_DIR names a directory.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include <gio/gio.h>

#include "platform/desktop/gobject_ptr.hpp"

namespace qv::platform::desktop {

class DesktopApp;

// With QUORVENITH_TEST_EVAL_DIR set, a file "<label>.js" dropped in that directory is taken away
// and run as the body of an async function in the page of window <label>; the awaited result is
// written as JSON to "<label>.json" ({"error": "..."} when it throws or the window is missing).
inline constexpr const char* kTestEvalEnv = "QUORVENITH_TEST_EVAL_DIR";

// The directory's watch; it stops when destroyed.
class TestEval {
 public:
  struct Watch {
    DesktopApp* app;
    std::filesystem::path dir;
  };
  explicit TestEval(Watch watch) : watch_(std::move(watch)) {}
  TestEval(const TestEval&) = delete;
  TestEval& operator=(const TestEval&) = delete;
  ~TestEval();

 private:
  friend std::unique_ptr<TestEval> start_test_eval(DesktopApp& app);
  Watch watch_;
  GObjectPtr<GFileMonitor> monitor_;
};

// Main thread. Watches the directory when the variable is set (null otherwise, or when it
// cannot be watched).
std::unique_ptr<TestEval> start_test_eval(DesktopApp& app);

}  // namespace qv::platform::desktop
