// Which built files the page needs: source maps and build metadata stay out of the binary.
#pragma once

#include <string_view>

namespace qv::config {

// `path` is relative to the built page, with a leading slash.
inline bool is_served_asset(std::string_view path) {
  if (path.ends_with(".map")) return false;
  return path.find("/.") == std::string_view::npos;
}

}  // namespace qv::config
