// The custom URI scheme that serves the embedded web page: qv://app/<path>.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace qv::platform::desktop {

inline constexpr const char* kScheme = "qv";
inline constexpr const char* kOrigin = "qv://app";

// Serves `assets` for every qv://app/ request of the context's web views. `assets` must
// outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetResolver& assets);

}  // namespace qv::platform::desktop
