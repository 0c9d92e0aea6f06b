// Test hook for end-to-end tests: off unless QUORVENITH_TEST_EVAL_DIR names a directory.
#pragma once

#include <gio/gio.h>

#include "platform/desktop/gobject_ptr.hpp"

namespace qv::platform::desktop {

class DesktopApp;

// With QUORVENITH_TEST_EVAL_DIR set, a file "<label>.js" dropped in that directory is taken away
// and run as the body of an async function in the page of window <label>; the awaited result is
// written as JSON to "<label>.json" ({"error": "..."} when it throws or the window is missing).
inline constexpr const char* kTestEvalEnv = "QUORVENITH_TEST_EVAL_DIR";

// Main thread. When the variable is set, watches the directory for as long as the monitor
// lives (null when it is not set or cannot be watched).
GObjectPtr<GFileMonitor> start_test_eval(DesktopApp& app);

}  // namespace qv::platform::desktop
