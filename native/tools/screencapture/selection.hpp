// The interactive part of the region screenshot: the user drags a rectangle, or cancels with
// Escape or the right button; a click selects nothing. The pointer and keyboard are grabbed for
// it, never the display: every other program keeps running and drawing.
#pragma once

#include <optional>

#include "region.hpp"
#include "util/result.hpp"

namespace qv::screencapture {

// The selected region, or nothing when the user cancelled. Needs an initialised GTK.
Result<std::optional<Region>> select_region();

}  // namespace qv::screencapture
