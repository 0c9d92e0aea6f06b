// Whether a library is mapped into this process, for tests of libraries opened on first use.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace qv::testing {

inline bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

}  // namespace qv::testing
