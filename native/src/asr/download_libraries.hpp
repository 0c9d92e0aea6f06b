// libcurl, libarchive and libbz2: only the model download uses them, so they are opened on its
// first use instead of at start. Their C functions that the download calls are defined to
// forward to the opened libraries.
#pragma once

#include "util/result.hpp"

namespace qv::asr {

// Opens libcurl; fails with the loader's reason when it cannot.
Result<void> load_curl();
void* curl_symbol(const char* name);

// Opens libarchive and libbz2, which unpacking needs together.
Result<void> load_unpack_libraries();
void* archive_symbol(const char* name);

}  // namespace qv::asr
