// The native side of the page bridge: command calls and shell operations from a page.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>
#include <string>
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

// What one message from a page may be: its text is refused, before it is parsed, when it is
// longer or nested deeper than this.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
inline constexpr std::size_t kMaxMessageDepth = 64;

// The reason a message's text is refused, or nothing when it is within the limits.
std::optional<std::string> check_message_limits(std::string_view text);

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
