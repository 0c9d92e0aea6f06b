// The overlay window and the stealth-test hook on the "main" window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/shell.hpp"

namespace qv {

// Blocks the calling thread; tests pass one that does not wait.
using Sleep = std::function<void(std::chrono::milliseconds)>;
void sleep_thread(std::chrono::milliseconds duration);

// Creates "copilot" unless it exists; an existing overlay is left as it is.
Result<void> open_copilot_window(platform::App& app);

// Moves "main" to a small test page, then sets its capture exclusion after a pause.
Result<void> open_stealth_test_window(platform::App& app, bool stealth_on,
                                      const Sleep& sleep = sleep_thread);

// QV_STEALTH_TEST: "1", "on" and "true" turn stealth on; any other value off.
bool parse_stealth_flag(std::string_view value);

// The set-up step's stealth test; runs on the task runtime and logs its outcome.
void auto_open_stealth_test(const std::shared_ptr<platform::App>& app, bool stealth_on,
                            const Sleep& sleep = sleep_thread);

}  // namespace qv
