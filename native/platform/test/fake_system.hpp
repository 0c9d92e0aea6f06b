// Settable system figures for tests.
#pragma once

#include "platform/system.hpp"

namespace qv::platform::testing {

struct FakeSystem final : SystemInfo {
  OsVersion version{14, 0, 0};
  long processors = 8;
  std::uint64_t memory = 16ull << 30;
  std::vector<Volume> mounted{{"/", 100ull << 30}};
  bool avx2 = true;

  OsVersion os_version() const override { return version; }
  long online_processors() const override { return processors; }
  std::uint64_t total_memory_bytes() const override { return memory; }
  std::vector<Volume> volumes() const override { return mounted; }
  bool has_avx2() const override { return avx2; }
  std::string os_name() const override { return "linux"; }
  std::string arch() const override { return "x86_64"; }
};

}  // namespace qv::platform::testing
