// The screen's pixels in a region, as a JPEG.
#pragma once

#include <string>

#include "region.hpp"
#include "util/result.hpp"

namespace qv::screencapture {

// Reads the region from the root window at the display's own resolution (on a scaled display
// the image has the region's device pixels).
Result<std::string> capture_jpeg(const Region& region);

}  // namespace qv::screencapture
