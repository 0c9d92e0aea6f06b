// Base64 with the standard alphabet and "=" padding.
#pragma once

#include <string>
#include <string_view>

namespace qv::base64 {

std::string encode(std::string_view bytes);

}  // namespace qv::base64
