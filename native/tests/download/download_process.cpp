/*
 * Starts the download child with fork and fexecve, its standard error going to a log file, and
 * follows it through waitpid. A pid can be reaped just once, so wait_stopped and wait keep the
 * final status in status_; once it is set, kill sends nothing, wait answers it again and the
 * destructor has nothing left to do.
 */
#include "download_process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

// The child gets this environment unchanged, and with it the server address that a Rig has set.
extern char** environ;

namespace qv::testing {

namespace fs = std::filesystem;

DownloadProcess::DownloadProcess(const fs::path& data, const fs::path& log, ChildOptions options) : log_(log) {
  // Everything the child needs is prepared before fork: the parent runs threads.
  const std::string stop = options.stop_beyond ? std::to_string(*options.stop_beyond) : std::string();
  std::vector<char*> argv{const_cast<char*>(QV_DOWNLOAD_CHILD), const_cast<char*>(data.c_str())};
  if (options.stop_beyond) argv.push_back(const_cast<char*>(stop.c_str()));
  argv.push_back(nullptr);
  // Close-on-exec drops this descriptor in the child; the copy that dup2 puts on standard error
  // does not inherit the flag and stays open.
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Opened here: the other user may not reach the build tree through its folders.
  const int binary = ::open(QV_DOWNLOAD_CHILD, O_RDONLY | O_CLOEXEC);
  if (out < 0 || binary < 0) throw std::runtime_error("cannot open the child's log or binary");

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out, STDERR_FILENO);
    if (options.user) {
      const gid_t group = static_cast<gid_t>(*options.user);
      // The user changes last: once root is given up, the process may no longer change its groups.
      if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*options.user) != 0)
        ::_exit(kCannotSwitchUser);
      if (::chdir("/") != 0) ::_exit(kCannotSwitchUser);
    }
    ::fexecve(binary, argv.data(), environ);
    ::_exit(127);
  }
  ::close(out);
  ::close(binary);
  if (pid_ < 0) throw std::runtime_error("fork");
}

DownloadProcess::~DownloadProcess() {
  if (pid_ > 0 && !status_) {
    kill();
    wait();
  }
}

bool DownloadProcess::wait_stopped(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WUNTRACED | WNOHANG);
    if (r == pid_) {
      // A stopped child is not reaped, so status_ stays empty and kill and wait must still follow.
      if (WIFSTOPPED(status)) return true;
      status_ = status;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void DownloadProcess::kill() {
  if (!status_) ::kill(pid_, SIGKILL);
}

int DownloadProcess::wait() {
  while (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_ && !WIFSTOPPED(status)) status_ = status;
  }
  return *status_;
}

std::string DownloadProcess::error_output() const { return read_file(log_); }

std::string describe_status(int status) {
  if (WIFEXITED(status)) return fmt::format("exit {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal {}", WTERMSIG(status));
  if (WIFSTOPPED(status)) return fmt::format("stopped by signal {}", WSTOPSIG(status));
  return fmt::format("wait status {}", status);
}

}  // namespace qv::testing
