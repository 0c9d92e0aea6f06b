// The desktop backend: GTK 3 windows with WebKitGTK web views.
#pragma once

#include "platform/shell.hpp"

namespace qv::platform::desktop {

// Creates the configured windows, calls the set-up step, runs the GTK main loop;
// ends the process when the loop ends.
[[noreturn]] void run_app(AppConfig config, Builder builder);

}  // namespace qv::platform::desktop
