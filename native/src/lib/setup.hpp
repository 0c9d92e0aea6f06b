// The one-time set-up step inside the running shell and the screenshot shortcut.
#pragma once

#include "platform/shell.hpp"

namespace qv {

Result<void> setup_app(platform::App& app);
void on_screenshot_shortcut(platform::App& app, const std::string& accelerator,
                            platform::ShortcutState state);

}  // namespace qv
