// The native side of the page bridge: command calls and shell operations from a page.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>
#include <vector>

#include "platform/shell.hpp"

namespace qv::platform::desktop {

class DesktopApp;
class DesktopWindow;

// Test hook: when set, every page that finishes loading calls an unknown command through the
// bridge and the answer is logged at debug level.
inline constexpr const char* kProbeEnv = "QUORVENITH_BRIDGE_PROBE";
inline constexpr const char* kProbeCommand = "__bridge_probe__";

// Whether a page of window `label` may use the shell operation `permission`
// ("window:set_size"); the error names both.
Result<void> check_permission(const std::vector<Capability>& capabilities, std::string_view label,
                              std::string_view permission);

// Main thread. One message posted by the page of `window`; answered through `reply`.
void handle_bridge_message(DesktopApp& app, DesktopWindow& window, JSCValue* message,
                           WebKitScriptMessageReply* reply);

// Main thread. The test hook's round trip (see kProbeEnv).
void run_bridge_probe(DesktopWindow& window);

}  // namespace qv::platform::desktop
