// A shared library opened on first use instead of at start, for code that only one command runs.
#pragma once

#include <string>

#include "util/result.hpp"

namespace qv {

// Opened (RTLD_NOW | RTLD_LOCAL) when constructed, which a function-local static makes the
// first use; never closed, since forwarded functions keep its symbols until the process exits.
class LazyLibrary {
 public:
  // `file`: what dlopen looks for; `owner`: names the library when one of its symbols is missing.
  LazyLibrary(const char* file, const char* owner);
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // "cannot load {file}: {reason}" when the library could not be opened.
  Result<void> load() const;
  // Callers have checked load() first: a missing symbol is a broken install and aborts.
  void* symbol(const char* name) const;

 private:
  const char* file_;
  const char* owner_;
  void* handle_;
  std::string error_;
};

}  // namespace qv

// Defines the C function `name` (declared by the library's header) to call the library's own,
// looked up with `symbol` on the first call. Hidden: the executable exports its symbols, and
// the libraries loaded at start must keep binding to their own dependencies, not to these.
#define QV_LAZY_FORWARD(symbol, ret, name, params, args)                        \
  __attribute__((visibility("hidden"))) ret name params {                       \
    static const auto real = reinterpret_cast<decltype(&name)>(symbol(#name));  \
    return real args;                                                           \
  }
