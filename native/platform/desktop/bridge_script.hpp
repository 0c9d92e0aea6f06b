// The page side of the bridge: the script that defines window.__QV__ in every page.
#pragma once

#include <string>
#include <string_view>

namespace qv::platform::desktop {

// Name of the script message handler the page posts to (webkit.messageHandlers.<name>).
inline constexpr const char* kBridgeHandler = "qv";

// The bridge script for a page of the window `label`; its messages carry `token`.
std::string bridge_script(std::string_view label, std::string_view token);

// A script that hands one event to the page's listeners.
std::string dispatch_script(std::string_view event, const std::string& payload_json);

}  // namespace qv::platform::desktop
