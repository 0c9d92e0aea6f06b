/*
 * Makes writes fail for want of space, on a size-capped tmpfs or under a lowered RLIMIT_FSIZE.
 * enter_private_mount_namespace has to run first for the tmpfs: its outcome stays in one
 * process-wide string, and disk_fillers offers the tmpfs only while that string is empty. A
 * SmallDisk mounts and unmounts the tmpfs; for the file-size limit it only makes the folder, and a
 * Filling lowers the limit and puts it back.
 */
#include "small_disk.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qv::testing {

namespace fs = std::filesystem;

namespace {

std::string& tmpfs_refusal() {
  // Starts non-empty, so a program that never enters the namespace gets only the file-size limit.
  static std::string why = "enter_private_mount_namespace was not called";
  return why;
}

}  // namespace

void enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    tmpfs_refusal() = fmt::format("cannot enter a mount namespace of its own: {}", std::strerror(errno));
    return;
  }
  // Nothing mounted here may reach the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    tmpfs_refusal() = fmt::format("cannot make the mounts private: {}", std::strerror(errno));
    return;
  }
  tmpfs_refusal().clear();
}

const std::string& why_not_tmpfs() { return tmpfs_refusal(); }

std::vector<FullBy> disk_fillers() {
  if (why_not_tmpfs().empty()) return {FullBy::Tmpfs, FullBy::FileLimit};
  return {FullBy::FileLimit};
}

SmallDisk::SmallDisk(fs::path dir, std::uint64_t bytes, FullBy by) : dir_(std::move(dir)), bytes_(bytes), by_(by) {
  fs::create_directories(dir_);
  if (by_ != FullBy::Tmpfs) return;
  const std::string options = fmt::format("size={},mode=0755", bytes_);
  if (::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    throw std::runtime_error(fmt::format("mount tmpfs on {}: {}", dir_.string(), std::strerror(errno)));
}

SmallDisk::~SmallDisk() {
  // Detaching works even while a file on the mount is open, where a plain unmount fails with
  // EBUSY.
  if (by_ == FullBy::Tmpfs) ::umount2(dir_.c_str(), MNT_DETACH);
}

std::string SmallDisk::full_error() const { return std::strerror(by_ == FullBy::Tmpfs ? ENOSPC : EFBIG); }

std::optional<std::uint64_t> SmallDisk::free_bytes() const {
  struct statvfs st {};
  if (by_ != FullBy::Tmpfs || ::statvfs(dir_.c_str(), &st) != 0) return std::nullopt;
  // f_bavail counts blocks of f_frsize bytes: 256 blocks of 4096 give 1048576.
  return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

SmallDisk::Filling::Filling(const SmallDisk& disk) {
  if (disk.by_ != FullBy::FileLimit) return;
  rlimit current{};
  ::getrlimit(RLIMIT_FSIZE, &current);
  old_limit_ = current;
  // Ignored, the signal leaves the write to fail with EFBIG instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action_);
  // Only the soft limit drops: a process without privileges could not raise a lowered hard limit
  // again.
  const rlimit limited{static_cast<rlim_t>(disk.bytes_), current.rlim_max};
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit RLIMIT_FSIZE");
}

SmallDisk::Filling::~Filling() {
  // Empty for a tmpfs, where the constructor returned before touching limit or signal.
  if (!old_limit_) return;
  ::setrlimit(RLIMIT_FSIZE, &*old_limit_);
  ::sigaction(SIGXFSZ, &old_action_, nullptr);
}

}  // namespace qv::testing
