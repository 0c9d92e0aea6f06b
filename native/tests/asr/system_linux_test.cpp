#include <gtest/gtest.h>
#include <sys/utsname.h>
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
  EXPECT_GT(system->total_memory_bytes(), 256ull << 20);
  EXPECT_EQ(system->has_avx2(), static_cast<bool>(__builtin_cpu_supports("avx2")));

  struct utsname u {};
  ASSERT_EQ(::uname(&u), 0);
  const auto v = system->os_version();
  EXPECT_EQ(std::string(u.release).rfind(std::to_string(v.major) + "." + std::to_string(v.minor) + ".", 0), 0u)
      << u.release;

  const auto volumes = system->volumes();
  auto root = std::find_if(volumes.begin(), volumes.end(), [](const Volume& v) { return v.mount_point == "/"; });
  ASSERT_NE(root, volumes.end());
  EXPECT_GT(root->available_bytes, 0u);
}

}  // namespace
}  // namespace qv::platform::desktop
