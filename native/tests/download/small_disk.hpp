// Writes that fail for want of space, for tests of a nearly full disk.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

// Moves this process into a mount namespace of its own, where a test may mount a small
// tmpfs that nothing outside sees. Called by the test program's main before any thread
// starts; without the right to (not root, no CAP_SYS_ADMIN) it records why.
void enter_private_mount_namespace();

// How a SmallDisk makes writes fail.
enum class FullBy {
  Tmpfs,      // a tmpfs of the size mounted on the folder: ENOSPC, "No space left on device"
  FileLimit,  // the process's file-size limit (RLIMIT_FSIZE), active while a guard lives:
              // the write that crosses it is cut short and the next fails with EFBIG, "File
              // too large"; it bounds each file rather than the sum
};

// The ways of filling a disk this process can use: always the file-size limit, and a tmpfs
// where it may mount one. `why_not_tmpfs` tells why not when it may not.
std::vector<FullBy> disk_fillers();
const std::string& why_not_tmpfs();

// `dir` made a small disk of `bytes`.
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path dir, std::uint64_t bytes, FullBy by);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  FullBy by() const { return by_; }
  // The system's text for the failed write.
  std::string full_error() const;
  // Bytes still free on the tmpfs; none for the file-size limit.
  std::optional<std::uint64_t> free_bytes() const;
  const char* name() const { return by_ == FullBy::Tmpfs ? "tmpfs" : "file-size limit"; }

  // While it lives, the file-size limit applies to this process (nothing for a tmpfs).
  class Filling {
   public:
    explicit Filling(const SmallDisk& disk);
    ~Filling();
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

   private:
    std::optional<rlimit> old_limit_;
    struct sigaction old_action_ {};
  };
  Filling filling() const { return Filling(*this); }

 private:
  std::filesystem::path dir_;
  std::uint64_t bytes_;
  FullBy by_;
};

}  // namespace qv::testing
