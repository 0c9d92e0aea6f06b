// The shell operations a page may call besides commands, named by their permission.
#pragma once

#include <string_view>

#include "platform/shell.hpp"

namespace qv::platform::desktop {

class DesktopApp;
class DesktopWindow;

// Main thread. Runs one operation for the page of `caller`; the permission is checked by the
// caller. Unknown operations fail.
Result<Json> run_shell_op(DesktopApp& app, DesktopWindow& caller, std::string_view op, const Json& args);

}  // namespace qv::platform::desktop
