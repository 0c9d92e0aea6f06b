/*
 * Lets the user pick a screen region with an external tool and answers the picture as base64 JPEG.
 * The app-level call moves the work to a blocking task and waits for its answer on a oneshot
 * channel. The task makes a private folder, forks and execs the tool with a file path inside it,
 * drains its output, reaps it and reads the file back through the folder's descriptor. The exit
 * status and stderr text count only when a file is there but cannot be read. Scoped objects own
 * the descriptors and the folder, so early returns release them too.
 */
#include "screenshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "util/base64.hpp"
#include "util/oneshot.hpp"
#include "util/utf8.hpp"

// Handed to execve unchanged, so the tool runs with this process's environment.
extern char** environ;

namespace qv::screenshot {

namespace {

// Answers three cases: no file, an empty file, and a failed run whose stderr is blank.
constexpr std::string_view kCancelled = "Screenshot cancelled.";
constexpr std::string_view kPermission =
    "Screen Recording permission is required. Grant access in System Settings > Privacy & Security > Screen "
    "Recording.";

std::string describe(int err) { return std::error_code(err, std::generic_category()).message(); }

// Sole owner of one descriptor, with -1 for none. A move leaves -1 in the source, so the
// descriptor is not closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  // Gives up the descriptor without closing it; whoever takes the number must close it.
  int release() { return std::exchange(fd_, -1); }
  // Also used early on pipe write ends, because a reader sees end of file only once the last one
  // is closed.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

struct Pipe {
  Fd read, write;
};

// O_CLOEXEC is set at creation, so a fork and exec on another thread cannot leak either end. The
// child's dup2 copies lack the flag and reach the tool.
Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(describe(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// A folder of one capture's own, made new and checked to be the user's alone, so that nothing
// another account put in a shared temporary folder is read. Removed with all it holds when the
// capture ends, whatever the tool left.
class CaptureDir {
 public:
  static Result<CaptureDir> make(const std::filesystem::path& parent);
  // The source is left without a descriptor, which its destructor takes as nothing to remove.
  CaptureDir(CaptureDir&& o) noexcept : path_(std::exchange(o.path_, {})), fd_(std::move(o.fd_)) {}
  CaptureDir& operator=(CaptureDir&&) = delete;
  ~CaptureDir();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  CaptureDir(std::filesystem::path path, Fd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::filesystem::path path_;
  // Reads and the clearing of the contents go through this descriptor, so they reach this folder
  // even if its path comes to name something else.
  Fd fd_;
};

Result<CaptureDir> CaptureDir::make(const std::filesystem::path& parent) {
  // mkdtemp writes the chosen name over the six X characters, so the string must be modifiable.
  std::string name = (parent / "quorvenith-screenshot-XXXXXX").string();
  if (::mkdtemp(name.data()) == nullptr)
    return Error(fmt::format("cannot create a private folder in {}: {}", parent.string(), describe(errno)));
  // O_NOFOLLOW fails the open if the name has become a link. The checks then look at the opened
  // folder, not at whatever its name leads to.
  Fd fd(::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  // The mask keeps the set-id and sticky bits beside the permissions, so only exactly 0700 passes;
  // 0750 and 02700 are both refused.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
    ::rmdir(name.c_str());  // removes nothing but an empty folder
    return Error(fmt::format("{} is not a folder of this user's alone", name));
  }
  return CaptureDir(std::move(name), std::move(fd));
}

// Removes what the folder open as `dir` holds, without following links.
void remove_contents(int dir) {
  Fd own(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // a read position of its own
  if (own.get() < 0) return;
  struct Close {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, Close> entries(::fdopendir(own.get()));
  // When fdopendir fails, the descriptor still belongs to `own`, which closes it on this return.
  if (!entries) return;
  own.release();  // the listing closes it
  while (const dirent* e = ::readdir(entries.get())) {
    const std::string_view name = e->d_name;
    // Without this test, ".." would lead the recursion up into the parent folder.
    if (name == "." || name == "..") continue;
    // Files and links go here, a link as itself and not its target. Linux answers EISDIR for a
    // folder, which goes on to the recursion; after another error the entry is left and the loop
    // continues.
    if (::unlinkat(dir, e->d_name, 0) == 0 || errno != EISDIR) continue;
    if (Fd sub(::openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); sub.get() >= 0)
      remove_contents(sub.get());
    ::unlinkat(dir, e->d_name, AT_REMOVEDIR);
  }
}

CaptureDir::~CaptureDir() {
  if (fd_.get() < 0) return;
  // The contents go first because rmdir takes only an empty folder. Failures are not reported, so
  // what cannot be deleted stays behind.
  remove_contents(fd_.get());
  ::rmdir(path_.c_str());
}

// What the child needs to start the tool, all made before the fork.
struct Launch {
  // Borrowed pointers: the caller's strings and array must live until spawn returns.
  const char* program;
  char* const* argv;
  pid_t parent;
  int stdin_fd, stdout_fd, stderr_fd;
  int report_fd;  // gets the errno of a failed start; closed by a successful exec
};

// When both numbers are equal, dup2 would do nothing and leave close-on-exec set, and the tool
// would start without that stream. Clearing the flag covers this case; otherwise dup2 makes a copy
// without the flag.
bool place(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// The child's side of the start: async-signal-safe calls only. The tool ends with the thread
// that started it even when that ends before the tool's own code runs: the signal is set before
// the exec, and a parent already gone shows as a new parent.
[[noreturn]] void start_in_child(const Launch& launch) {
  // An ignored signal and the signal mask both survive exec. They are reset so that SIGTERM, also
  // used as the parent-death signal, takes its default effect in the tool.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigset_t none;
  sigemptyset(&none);
  if (::sigaction(SIGTERM, &default_action, nullptr) == 0 && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0 &&
      ::prctl(PR_SET_PDEATHSIG, SIGTERM) == 0 && ::getppid() == launch.parent &&
      place(launch.stdin_fd, STDIN_FILENO) && place(launch.stdout_fd, STDOUT_FILENO) &&
      place(launch.stderr_fd, STDERR_FILENO))
    ::execve(launch.program, launch.argv, environ);
  // Reached only when a step above failed, since a successful execve does not return. _exit then
  // skips the exit handlers and stdio buffers copied from the parent.
  const int err = errno;
  (void)!::write(launch.report_fd, &err, sizeof err);
  ::_exit(127);
}

// A wait interrupted by a signal is repeated. On another failure `status` keeps the value the
// caller put there.
void reap(pid_t pid, int* status = nullptr) {
  while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// The started tool's process, or why it could not start.
Result<pid_t> spawn(const Launch& launch, Pipe& report) {
  const pid_t pid = ::fork();
  if (pid < 0) return Error(describe(errno));
  if (pid == 0) start_in_child(launch);
  // Must come before the read: with this copy open, the pipe would not reach end of file after a
  // successful exec.
  report.write.reset();
  int err = 0;
  ssize_t n = 0;
  while ((n = ::read(report.read.get(), &err, sizeof err)) < 0 && errno == EINTR) {
  }
  // A successful exec closes the child's end, so the read gives 0 and the pid is returned. A
  // failed start sends one whole int; ENOENT, for example, becomes "No such file or directory".
  if (n != static_cast<ssize_t>(sizeof err)) return pid;
  // The child that failed to start is collected here, or it would stay as a zombie.
  reap(pid);
  return Error(describe(err));
}

struct ToolRun {
  bool success = false;
  std::string stderr_text;
};

// Drains both pipes until the tool closes them.
void drain(Fd& out, Fd& err, std::string& err_text) {
  char buf[4096];
  // Both pipes are served together, because a tool stuck writing to one full pipe would never
  // close the other. Stdout is read only to keep it empty; its bytes are dropped.
  while (out.get() >= 0 || err.get() >= 0) {
    // poll ignores an entry with a negative descriptor, so a closed pipe can keep its place in the
    // array.
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not only POLLIN: a hang-up may come alone, and the read then
      // gives 0 and closes the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        (i == 0 ? out : err).reset();
      } else if (i == 1) {
        err_text.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
}

// An error means that the tool could not be started. A tool that ran and failed is a value with
// `success` false.
Result<ToolRun> run_tool(const std::filesystem::path& program, const std::string& path) {
  auto out = make_pipe();
  if (!out) return std::move(out).error();
  auto err = make_pipe();
  if (!err) return std::move(err).error();
  auto report = make_pipe();
  if (!report) return std::move(report).error();
  Fd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null.get() < 0) return Error(describe(errno));

  const std::string prog = program.string();
  std::vector<std::string> args = {prog, "-x", "-i", "-s", "-t", "jpg", path};
  std::vector<char*> argv;
  // The pointers lead into `args`, which must not change until spawn is done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  auto pid = spawn({prog.c_str(), argv.data(), ::getpid(), null.get(), out->write.get(), err->write.get(),
                    report->write.get()},
                   *report);
  if (!pid) return std::move(pid).error();
  // The tool has its own copies by now. If these stayed open, drain would wait for ever.
  out->write.reset();
  err->write.reset();

  ToolRun run;
  // Before the reap, since a tool blocked on a full pipe would not exit.
  drain(out->read, err->read, run.stderr_text);
  int status = -1;  // stays a failure when the status is unknown
  reap(*pid, &status);
  run.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// Why the tool's file was not read: it is not there, or what failed.
struct Unread {
  bool missing = false;
  std::string description;
};

// The whole file, from the capture's own folder. Only a regular file is read: a link is not
// followed, and nothing waits on a FIFO or a device.
std::variant<std::string, Unread> read_file(int dir, const std::string& name) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
  // below can refuse it.
  Fd fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Only ENOENT counts as missing. A link fails with ELOOP on Linux and is reported as a read
  // failure.
  if (fd.get() < 0) return Unread{errno == ENOENT, describe(errno)};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Unread{false, describe(errno)};
  if (S_ISDIR(st.st_mode)) return Unread{false, describe(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Unread{false, "not a regular file"};
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Unread{false, describe(errno)};
    }
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
}

Error tool_failure(const std::string& stderr_bytes) {
  const std::string decoded = utf8::lossy(stderr_bytes);
  const std::string_view trimmed = utf8::trim(decoded);
  if (trimmed.empty()) return Error(std::string(kCancelled));
  std::string lower(trimmed);
  // Only ASCII is lowered, so "Not Authorized" matches below while bytes of multi-byte characters
  // stay as they are.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c); });
  if (lower.find("not authorized") != std::string::npos || lower.find("permission") != std::string::npos)
    return Error(std::string(kPermission));
  return Error(std::string(trimmed));
}

}  // namespace

platform::Json to_json(const ScreenshotResult& r) {
  return platform::Json{{"data_b64", r.data_b64}, {"mime_type", r.mime_type}, {"filename", r.filename}};
}

// An empty TMPDIR counts as unset. Whether the folder exists shows only when CaptureDir::make uses
// it.
std::filesystem::path temp_dir(const char* tmpdir_env, const std::filesystem::path& user_temp_dir) {
  if (tmpdir_env != nullptr && *tmpdir_env != '\0') return tmpdir_env;
  if (!user_temp_dir.empty()) return user_temp_dir;
  return "/tmp";
}

Result<ScreenshotResult> capture_interactive_screenshot_macos(const platform::ScreenshotTool& tool) {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return Error("System clock error: the clock is set before the Unix epoch");
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();

  const std::string filename = fmt::format("quorvenith-screenshot-{}.jpg", millis);

  // The callback is optional, and an empty answer from it means that nothing is missing.
  if (tool.missing)
    if (const std::string missing = tool.missing(); !missing.empty())
      return Error(fmt::format("Failed to start screenshot tool: {}", missing));
  // `dir` must stay in scope until the file is read, because its destructor deletes the file.
  auto dir = CaptureDir::make(temp_dir(std::getenv("TMPDIR"), tool.user_temp_dir));
  if (!dir) return Error(fmt::format("Failed to start screenshot tool: {}", dir.error().message()));
  auto run = run_tool(tool.program, (dir->path() / filename).string());
  if (!run) return Error(fmt::format("Failed to start screenshot tool: {}", run.error().message()));

  auto read = read_file(dir->fd(), filename);
  if (auto* unread = std::get_if<Unread>(&read)) {
    if (unread->missing) return Error(std::string(kCancelled));
    if (!run->success) return tool_failure(run->stderr_text);
    return Error(fmt::format("Failed to read screenshot: {}", unread->description));
  }

  auto& bytes = std::get<std::string>(read);
  if (bytes.empty()) return Error(std::string(kCancelled));
  return ScreenshotResult{base64::encode(bytes), "image/jpeg", filename};
}

Result<ScreenshotResult> capture_interactive_screenshot(platform::App& app) {
  auto managed = app.state<platform::ScreenshotTool>();
  const platform::ScreenshotTool tool = managed ? *managed : platform::ScreenshotTool{};

  using Outcome = Result<ScreenshotResult>;
  auto [sender, receiver] = oneshot::channel<Outcome>();
  // The sender can only be moved; sharing it keeps the task copyable, as a std::function requires.
  auto shared_sender = std::make_shared<oneshot::Sender<Outcome>>(std::move(sender));
  app.spawn_blocking([shared_sender, tool] {
    // Result has no empty state, so it starts as an error that both paths below replace.
    Outcome outcome = Error("Screenshot task failed: task panicked");
    try {
      outcome = capture_interactive_screenshot_macos(tool);
    } catch (const std::exception& e) {
      outcome = Error(fmt::format("Screenshot task failed: task panicked: {}", e.what()));
    }
    (void)std::move(*shared_sender).send(std::move(outcome));
  });

  auto outcome = receiver.recv();
  if (!outcome) return Error("Screenshot task failed: task was cancelled");
  return std::move(*outcome);
}

}  // namespace qv::screenshot
