// System information: version, processors, memory, volumes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

struct OsVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct Volume {
  std::string mount_point;
  std::uint64_t available_bytes = 0;
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  virtual OsVersion os_version() const = 0;
  // Online logical processors as the system reports them (may be 0 or negative on failure).
  virtual long online_processors() const = 0;
  virtual std::uint64_t total_memory_bytes() const = 0;
  virtual std::vector<Volume> volumes() const = 0;
  virtual bool has_avx2() const = 0;
  virtual std::string os_name() const = 0;  // "linux", "macos"
  virtual std::string arch() const = 0;     // "x86_64"
};

}  // namespace qv::platform
