#include "screenshot.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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
#include <system_error>
#include <variant>
#include <vector>

#include "util/base64.hpp"
#include "util/oneshot.hpp"
#include "util/utf8.hpp"

extern char** environ;

namespace qv::screenshot {

namespace {

constexpr std::string_view kCancelled = "Screenshot cancelled.";
constexpr std::string_view kPermission =
    "Screen Recording permission is required. Grant access in System Settings > Privacy & Security > Screen "
    "Recording.";

std::string describe(int err) { return std::error_code(err, std::generic_category()).message(); }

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

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(describe(errno));
  return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

struct ToolRun {
  bool success = false;
  std::string stderr_text;
};

// Drains both pipes until the tool closes them.
void drain(Fd& out, Fd& err, std::string& err_text) {
  char buf[4096];
  while (out.get() >= 0 || err.get() >= 0) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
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

Result<ToolRun> run_tool(const std::filesystem::path& program, const std::string& path) {
  auto out = make_pipe();
  if (!out) return std::move(out).error();
  auto err = make_pipe();
  if (!err) return std::move(err).error();

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);

  const std::string prog = program.string();
  std::vector<std::string> args = {prog, "-x", "-i", "-s", "-t", "jpg", path};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (int rc = ::posix_spawn(&pid, prog.c_str(), actions.get(), nullptr, argv.data(), environ); rc != 0)
    return Error(describe(rc));
  out->write.reset();
  err->write.reset();

  ToolRun run;
  drain(out->read, err->read, run.stderr_text);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return run;  // status unknown: treated as a failure
  }
  run.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The whole file, or the errno of the failed open or read. A link at the path is not
// followed: the tool writes a new file there, never through a link.
std::variant<std::string, int> read_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return errno;
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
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
  const std::string path = (temp_dir(std::getenv("TMPDIR"), tool.user_temp_dir) / filename).string();

  if (tool.missing)
    if (const std::string missing = tool.missing(); !missing.empty())
      return Error(fmt::format("Failed to start screenshot tool: {}", missing));
  auto run = run_tool(tool.program, path);
  if (!run) return Error(fmt::format("Failed to start screenshot tool: {}", run.error().message()));

  auto read = read_file(path);
  if (auto* err = std::get_if<int>(&read)) {
    if (*err == ENOENT) return Error(std::string(kCancelled));
    if (!run->success) return tool_failure(run->stderr_text);
    return Error(fmt::format("Failed to read screenshot: {}", describe(*err)));
  }
  ::unlink(path.c_str());  // a file left behind is not worth failing the capture for

  auto& bytes = std::get<std::string>(read);
  if (bytes.empty()) return Error(std::string(kCancelled));
  return ScreenshotResult{base64::encode(bytes), "image/jpeg", filename};
}

Result<ScreenshotResult> capture_interactive_screenshot(platform::App& app) {
  auto managed = app.state<platform::ScreenshotTool>();
  const platform::ScreenshotTool tool = managed ? *managed : platform::ScreenshotTool{};

  using Outcome = Result<ScreenshotResult>;
  auto [sender, receiver] = oneshot::channel<Outcome>();
  auto shared_sender = std::make_shared<oneshot::Sender<Outcome>>(std::move(sender));
  app.spawn_blocking([shared_sender, tool] {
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
