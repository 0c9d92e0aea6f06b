// UTF-8 helpers for texts that come from outside the program.
#pragma once

#include <string>
#include <string_view>

namespace qv::utf8 {

// Decodes bytes as UTF-8, replacing each invalid sequence (its maximal subpart) with U+FFFD.
std::string lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool valid(std::string_view bytes);

// Removes Unicode white space from both ends of a valid UTF-8 text.
std::string_view trim(std::string_view text);

}  // namespace qv::utf8
