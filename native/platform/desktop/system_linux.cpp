/*
 * Answers questions about the Linux machine and session: processors, memory, mounted volumes, CPU
 * features, the private runtime directory and the needs of region capture. The values come from
 * sysconf, /proc/self/mounts, statvfs, stat calls and environment variables. Apart from the AVX2
 * result, nothing is cached, so each call sees the current state. Failures show up as zero, an
 * empty result or a text that gives the reason.
 */
#include "platform/desktop/system_linux.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qv::platform::desktop {

namespace {

// Mount points in /proc/self/mounts escape blanks and backslashes as \ooo.
std::string unescape_mount_point(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The third digit sits at i + 3, which must still be inside the field. In "/mnt/My\040Disk"
    // the digits 040 are 32, a space, giving "/mnt/My Disk"; a backslash without three octal
    // digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string octal = field.substr(i + 1, 3);
      if (octal.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(octal, nullptr, 8));
        // Skips the digits only; the loop's own increment steps past the backslash.
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  // The capture rules key on the system version. The sink monitor gives system audio
  // the way the version-13 screen capture does, so this backend reports that level.
  OsVersion os_version() const override { return {13, 0, 0}; }

  long online_processors() const override { return ::sysconf(_SC_NPROCESSORS_ONLN); }

  std::uint64_t total_memory_bytes() const override {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf reports failure as -1, which would turn into a huge number once cast to unsigned.
    if (pages <= 0 || page_size <= 0) return 0;
    // Cast before multiplying so the product is formed in 64 bits even where long has 32: 4194304
    // pages of 4096 bytes are 17179869184 bytes.
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
  }

  std::vector<Volume> volumes() const override {
    std::vector<Volume> out;
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
      std::istringstream fields(line);
      std::string device, mount_point;
      if (!(fields >> device >> mount_point)) continue;
      // Starts with 0 bytes available, and a mount that statvfs cannot query stays in the list
      // with that value.
      Volume v{unescape_mount_point(mount_point), 0};
      struct statvfs st {};
      if (::statvfs(v.mount_point.c_str(), &st) == 0)
        v.available_bytes = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      out.push_back(std::move(v));
    }
    return out;
  }

  bool has_avx2() const override {
#if defined(__x86_64__) || defined(__i386__)
    // Asked once, on the first call, since the CPU's features do not change while the process
    // runs.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
  }

  std::string os_name() const override { return "linux"; }

  std::string arch() const override {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
  }
};

}  // namespace

std::shared_ptr<SystemInfo> make_linux_system_info() { return std::make_shared<LinuxSystemInfo>(); }

std::filesystem::path user_runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir == nullptr || dir[0] != '/') return {};
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails the directory test. The mask includes
  // the setuid, setgid and sticky bits, so the mode must be exactly 0700; 01700 is refused.
  if (::lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700)
    return {};
  return dir;
}

std::string missing_for_region_screenshot(const std::filesystem::path& selector) {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  // The display is checked before the program, so a session lacking both reports the display.
  if (!set("DISPLAY")) {
    // A Wayland session offers X11 only through XWayland, which sets DISPLAY.
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (set("WAYLAND_DISPLAY") || (session != nullptr && std::strcmp(session, "wayland") == 0))
      return "this Wayland session has no XWayland (DISPLAY is not set); region capture needs X11";
    return "no X display (DISPLAY is not set)";
  }
  struct stat st {};
  if (::stat(selector.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(selector.c_str(), X_OK) != 0)
    return "the region selector " + selector.string() + " is not installed";
  return {};
}

}  // namespace qv::platform::desktop
