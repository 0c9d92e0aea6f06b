#include "lib/setup.hpp"

namespace qv {

Result<void> setup_app(platform::App& app) { return {}; }

void on_screenshot_shortcut(platform::App& app, const std::string& accelerator,
                            platform::ShortcutState state) {}

}  // namespace qv
