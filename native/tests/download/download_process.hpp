// A model download in a process of its own (download_child.cpp), which a test can end
// abruptly or run as another user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::testing {

// The user that read-only folders are tested as: root ignores permission bits.
inline constexpr uid_t kNobody = 65534;

struct ChildOptions {
  // The process stops itself (SIGSTOP) at its first write that would make a file larger than
  // this, so that the test can kill it there.
  std::optional<std::uint64_t> stop_beyond;
  // Runs the process as this user and group (the caller must be root).
  std::optional<uid_t> user;
};

class DownloadProcess {
 public:
  // Starts a download into `data`; its standard error goes to `log`.
  DownloadProcess(const std::filesystem::path& data, const std::filesystem::path& log, ChildOptions options = {});
  ~DownloadProcess();  // kills and reaps it if it still runs
  DownloadProcess(const DownloadProcess&) = delete;
  DownloadProcess& operator=(const DownloadProcess&) = delete;

  // Waits until the process has stopped itself; false when it ended instead or time ran out.
  bool wait_stopped(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  void kill();  // SIGKILL, as `kill -9`
  // Waits for the end; answers the wait status.
  int wait();
  // What the process wrote on standard error: the error chain of a failed download.
  std::string error_output() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path log_;
};

// "exit 0", "exit 1", "signal 9", "stopped by signal 19", for messages.
std::string describe_status(int status);
// Exit status 126: the child could not take the user's identity (no CAP_SETUID).
inline constexpr int kCannotSwitchUser = 126;

}  // namespace qv::testing
