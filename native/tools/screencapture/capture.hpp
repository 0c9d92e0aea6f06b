// The screen's pixels in a region, as a JPEG.
#pragma once

#include <string>

#include "region.hpp"
#include "util/result.hpp"

namespace qv::screencapture {

// Reads the region's device pixels from the screen (on a scaled display, more pixels than GDK's
// coordinates count), once a compositor has repainted it.
Result<std::string> capture_jpeg(const Region& region);

}  // namespace qv::screencapture
