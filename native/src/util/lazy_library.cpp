/*
 * Opens a library in the constructor and keeps the outcome, so a failure appears later, as an
 * error from load() or an abort in symbol().
 */
#include "util/lazy_library.hpp"

#include <dlfcn.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

namespace qv {

LazyLibrary::LazyLibrary(const char* file, const char* owner)
    : file_(file), owner_(owner), handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) {
    // Reading dlerror clears it, so the text is copied for later messages.
    const char* e = dlerror();
    error_ = e != nullptr ? e : "unknown error";
  }
}

Result<void> LazyLibrary::load() const {
  if (handle_ == nullptr) return Error(fmt::format("cannot load {}: {}", file_, error_));
  return {};
}

void* LazyLibrary::symbol(const char* name) const {
  void* p = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
  if (p == nullptr) {
    std::fprintf(stderr, "%s: %s is not available (%s)\n", owner_, name, error_.c_str());
    std::abort();
  }
  return p;
}

}  // namespace qv
