/*
 * Compares what the Linux system information reports with answers taken from the running machine,
 * such as sysconf for the processors and the compiler's CPU check for AVX2.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "platform/desktop/system_linux.hpp"

namespace qv::platform::desktop {
namespace {

TEST(LinuxSystemInfo, ReportsThisMachine) {
  auto system = make_linux_system_info();
  EXPECT_EQ(system->os_name(), "linux");
  EXPECT_EQ(system->arch(), "x86_64");
  EXPECT_EQ(system->online_processors(), ::sysconf(_SC_NPROCESSORS_ONLN));
  // The bound is 268435456 bytes; 8 GiB wrongly counted in KiB would be 8388608 and fail.
  EXPECT_GT(system->total_memory_bytes(), 256ull << 20);
  EXPECT_EQ(system->has_avx2(), static_cast<bool>(__builtin_cpu_supports("avx2")));

  // The sink monitor stands in for version-13 screen capture.
  EXPECT_EQ(system->os_version().major, 13);

  const auto volumes = system->volumes();
  auto root = std::find_if(volumes.begin(), volumes.end(), [](const Volume& v) { return v.mount_point == "/"; });
  ASSERT_NE(root, volumes.end());
  EXPECT_GT(root->available_bytes, 0u);
}

}  // namespace
}  // namespace qv::platform::desktop
