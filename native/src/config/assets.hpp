// Lookup of the embedded web page's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace qv::config {

// The file at exactly this path ("/index.html"), decompressed, with its media type.
std::optional<platform::Asset> find_asset(std::string_view path);
// As the pages are served: the path, then path + "/index.html", then "/index.html".
std::optional<platform::Asset> resolve_asset(std::string_view path);
std::string mime_type_for(std::string_view path);

}  // namespace qv::config
