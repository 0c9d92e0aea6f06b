// The one-time set-up step inside the running shell and the screenshot shortcut.
#pragma once

#include <optional>
#include <string>

#include "lib/windows.hpp"
#include "platform/shell.hpp"

namespace qv {

inline constexpr const char* kScreenshotShortcut = "CommandOrControl+Shift+S";

// What the set-up step reads from its surroundings.
struct SetupEnv {
  std::function<void()> migrate;           // the data-directory move
  std::optional<std::string> stealth_test;  // QV_STEALTH_TEST when set and valid text
  Sleep sleep = sleep_thread;
};

Result<void> setup_app(platform::App& app);
Result<void> setup_app_with(platform::App& app, const SetupEnv& env);

void on_screenshot_shortcut(platform::App& app, const std::string& accelerator,
                            platform::ShortcutState state);

// The value of QV_STEALTH_TEST when it is set and valid UTF-8.
std::optional<std::string> stealth_test_variable(const char* value);

}  // namespace qv
