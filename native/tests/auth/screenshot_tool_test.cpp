// The screenshot tool as the desktop backend installs it: the region selector beside this
// executable on a private X display, driven as a user would, the command answering.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "lib/commands.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/desktop/system_linux.hpp"
#include "platform/screenshot.hpp"
#include "platform/test/test_app.hpp"
#include "util/base64.hpp"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using platform::testing::Answer;
using platform::testing::TestApp;
using namespace std::chrono_literals;

// The start of every JPEG file.
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The drag the tests make, and the size of its picture: from the pixel pressed to the pixel
// released, both included.
constexpr const char* kDrag = "s.drag((100, 100), (300, 250))";
constexpr std::pair<int, int> kDragSize = {201, 151};

// Runs Python statements that see x_selection.py as `s`; answers the exit status.
int run_x(const std::string& statements) {
  const std::string script = "import sys; sys.path.insert(0, '" QV_DESKTOP_TESTS_DIR "')\n"
                             "import app_process, x_selection as s\n" +
                             statements + "\n";
  const std::string command = "python3 -c \"" + script + "\"";
  return std::system(command.c_str());
}

// Acts on the selection once it waits (its keyboard grab is in place): `statements` call
// x_selection.py as `s`, e.g. "s.escape()". Runs beside the command, which blocks meanwhile.
std::future<int> act_on_selection(const std::string& statements) {
  return std::async(std::launch::async, [statements] {
    return run_x("app_process.wait_for('the selection', s.grabbed_elsewhere, 30)\n" + statements);
  });
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The processes whose parent is `parent`; with `program`, only those running it.
std::vector<pid_t> children_of(pid_t parent, const std::string& program = {}) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = slurp(it->path() / "stat");  // pid (comm) state ppid ...
    const auto comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(comm_end + 1));
    char state = 0;
    pid_t ppid = 0;
    if (!(fields >> state >> ppid) || ppid != parent) continue;
    if (!program.empty()) {
      const std::string cmdline = slurp(it->path() / "cmdline");
      if (fs::path(cmdline.substr(0, cmdline.find('\0'))).filename() != program) continue;
    }
    found.push_back(std::stoi(name));
  }
  return found;
}

// A process whose end can be waited for, child or not.
class Watched {
 public:
  explicit Watched(pid_t pid)
      : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))), gone_(fd_.get() < 0 && errno == ESRCH) {}
  bool ok() const { return fd_.get() >= 0 || gone_; }
  // Whether it has ended by `deadline`.
  bool ended_by(std::chrono::steady_clock::time_point deadline) const {
    if (gone_) return true;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{fd_.get(), POLLIN, 0};
      const int n = ::poll(&pfd, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (n > 0) return true;
      if (n == 0 || errno != EINTR) return false;
    }
  }

 private:
  Fd fd_;
  bool gone_;
};

// A process the test started, its standard input empty and its output in a file; killed and
// reaped at the latest with this object.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const fs::path& output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    if (::posix_spawnp(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    kill();
    (void)wait(10s);
  }

  pid_t pid() const { return pid_; }
  void kill() const {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  // Its wait status, once it has ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0 || !Watched(pid_).ended_by(std::chrono::steady_clock::now() + limit)) return std::nullopt;
    int status = 0;
    if (::waitpid(std::exchange(pid_, -1), &status, 0) < 0) return std::nullopt;
    return status;
  }

 private:
  pid_t pid_ = -1;
};

// Runs the command beside the test's actions; "<no answer>" when it gives none in 30 s.
std::future<Answer> capture_in_background(std::shared_ptr<TestApp> app) {
  return std::async(std::launch::async, [app] {
    return app->invoke("capture_interactive_screenshot", Json::object(), "main", 30s);
  });
}

// The command's answer, or nothing when it gave none: then what holds it (its selector, a read
// of a FIFO in `dir`) is ended, so that its task finishes and the test goes on.
std::optional<Answer> answer_of(std::future<Answer>& capture, const fs::path& dir) {
  Answer answer = capture.get();
  if (answer.json != "\"<no answer>\"") return answer;
  for (pid_t pid : children_of(::getpid(), "qv-screencapture")) ::kill(pid, SIGKILL);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (fs::is_fifo(it->symlink_status())) Fd writer(::open(it->path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  }
  return std::nullopt;
}

// Width and height from a JPEG's frame header.
std::optional<std::pair<int, int>> jpeg_size(std::string_view jpeg) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
  const auto word = [&](std::size_t i) { return byte(i) << 8 | byte(i + 1); };
  std::size_t i = 2;  // past the start of image
  while (i + 4 <= jpeg.size() && byte(i) == 0xFF) {
    const unsigned char marker = byte(i + 1);
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) return i + 9 <= jpeg.size() ? std::optional(std::pair{word(i + 7), word(i + 5)}) : std::nullopt;
    i += 2 + word(i + 2);
  }
  return std::nullopt;
}

// The size of the picture in an answer.
std::optional<std::pair<int, int>> answered_size(const Answer& answer) {
  const std::string b64 = Json::parse(answer.json).value("data_b64", "");
  gsize length = 0;
  std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(b64.c_str(), &length), &g_free);
  return jpeg_size(std::string_view(reinterpret_cast<const char*>(bytes.get()), length));
}

std::vector<fs::path> entries(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) found.push_back(e.path());
  return found;
}

void empty_folder(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

// The selector run so that it is killed as it gives its picture a name.
std::vector<std::string> killed_at_naming(const fs::path& selector) {
  return {"strace", "-f", "-o", "/dev/null", "-e", "trace=link,linkat", "-e", "inject=link,linkat:signal=KILL",
          selector.string()};
}

// The stages at which a selector is killed.
struct KillStage {
  std::string what;
  std::string act;  // on the waiting selection, before the kill
  bool at_naming;   // killed by the injected signal as it names its picture, not by the test
};

const std::vector<KillStage> kKillStages = {
    {"while it waits", "pass", false},
    {"in the middle of a drag",
     "s.xdotool('mousemove', '100', '100'); s.xdotool('mousedown', '1'); s.xdotool('mousemove', '200', '180'); "
     "s.xdotool('mousemove', '300', '250')",
     false},
    {"between writing its picture and naming it", kDrag, true},
};

// Whether another client holds the pointer or the keyboard; when neither is held, this client
// takes both for a moment.
bool input_taken(Display* display) {
  const Window root = DefaultRootWindow(display);
  const bool keyboard = XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
  const bool pointer =
      XGrabPointer(display, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
  if (keyboard) XUngrabKeyboard(display, CurrentTime);
  if (pointer) XUngrabPointer(display, CurrentTime);
  XSync(display, False);
  return !(keyboard && pointer);
}

// Sets environment variables for one test and puts them back afterwards.
class Env {
 public:
  ~Env() {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

class ScreenshotTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv-shot-tool-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    for (const char* d : {"tmp", "outside", "runtime"}) fs::create_directories(dir_ / d);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env_.set("TMPDIR", (dir_ / "tmp").string());
    env_.set("WAYLAND_DISPLAY", std::nullopt);
    env_.set("XDG_SESSION_TYPE", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A started app with the desktop backend's screenshot tool, installed under the current environment.
  std::shared_ptr<TestApp> app() {
    auto app = std::make_shared<TestApp>();
    platform::Builder builder;
    builder.commands = dispatch_command;
    EXPECT_TRUE(app->start(std::move(builder)).ok());
    platform::desktop::install_sign_in_services(*app);
    platform::install_auth_services(nullptr);
    return app;
  }

  fs::path dir_;
  Env env_;
};

TEST_F(ScreenshotTool, UserTempDirIsTheRuntimeDirWhenItIsPrivate) {
  fs::create_directories(dir_ / "open");
  fs::permissions(dir_ / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec, fs::perm_options::replace);
  fs::create_directories(dir_ / "theirs");
  fs::permissions(dir_ / "theirs", fs::perms::owner_all, fs::perm_options::replace);
  const bool can_chown = ::chown((dir_ / "theirs").c_str(), 65534, 65534) == 0;
  fs::create_directory_symlink(dir_ / "runtime", dir_ / "link");
  std::ofstream(dir_ / "file") << "x";

  struct Case {
    std::string what;
    std::optional<std::string> runtime;
    fs::path expected;
  };
  std::vector<Case> cases = {
      {"private", (dir_ / "runtime").string(), dir_ / "runtime"},
      {"unset", std::nullopt, {}},
      {"empty", "", {}},
      {"relative", "runtime", {}},
      {"missing", (dir_ / "absent").string(), {}},
      {"a file", (dir_ / "file").string(), {}},
      {"readable by others", (dir_ / "open").string(), {}},
      {"a link to a private directory", (dir_ / "link").string(), {}},
  };
  if (can_chown) cases.push_back({"owned by another user", (dir_ / "theirs").string(), {}});
  for (const auto& c : cases) {
    env_.set("XDG_RUNTIME_DIR", c.runtime);
    auto tool = app()->state<platform::ScreenshotTool>();
    ASSERT_TRUE(tool) << c.what;
    EXPECT_EQ(tool->user_temp_dir, c.expected) << c.what;
  }
}

TEST_F(ScreenshotTool, WhatTheToolNeedsIsCheckedBeforeItStarts) {
  struct Case {
    std::string what;
    std::map<std::string, std::optional<std::string>> env;
    std::string names;  // the missing piece the answer must name
  };
  const std::vector<Case> cases = {
      {"no X display", {{"DISPLAY", std::nullopt}}, "X display"},
      {"empty display", {{"DISPLAY", ""}}, "X display"},
      {"Wayland display without XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", std::nullopt}}, "XWayland"},
      {"Wayland session without XWayland", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", std::nullopt}}, "XWayland"},
  };
  const std::string prefix = "Failed to start screenshot tool: ";
  for (const auto& c : cases) {
    Env env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    auto answer = app()->invoke("capture_interactive_screenshot", Json::object());
    ASSERT_FALSE(answer.ok) << c.what;
    const std::string text = answer.error_value().get<std::string>();
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << c.what << ": " << text;
    EXPECT_NE(text.find(c.names, prefix.size()), std::string::npos) << c.what << ": " << text;
  }

  // The selector itself, named when it is not there to run.
  const fs::path installed = app()->state<platform::ScreenshotTool>()->program;
  EXPECT_EQ(platform::desktop::missing_for_region_screenshot(installed), "");
  std::ofstream(dir_ / "not-executable") << "#!/bin/sh\n";
  for (const fs::path& missing : {dir_ / "absent", dir_ / "outside", dir_ / "not-executable"}) {
    const std::string text = platform::desktop::missing_for_region_screenshot(missing);
    EXPECT_NE(text.find(missing.string()), std::string::npos) << missing << ": " << text;
  }
}

TEST_F(ScreenshotTool, TheSelectorAnswersThroughTheCommand) {
  // Escape: nothing written, a silent cancellation.
  auto escaped = act_on_selection("s.escape()");
  auto cancelled = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(escaped.get(), 0);
  EXPECT_EQ(cancelled.error_value(), Json("Screenshot cancelled.")) << cancelled.json;

  // A drag, in a Wayland session through XWayland: the JPEG of the rectangle, its file gone.
  Env xwayland;
  xwayland.set("WAYLAND_DISPLAY", "wayland-0");
  xwayland.set("XDG_SESSION_TYPE", "wayland");
  auto dragged = act_on_selection(kDrag);
  auto shot = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(dragged.get(), 0);
  ASSERT_TRUE(shot.ok) << shot.json;
  const Json value = Json::parse(shot.json);
  EXPECT_EQ(value["data_b64"].get<std::string>().rfind(base64::encode(kJpegStart), 0), 0u) << "not a JPEG";
  EXPECT_EQ(value["mime_type"], "image/jpeg");
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the screenshot's file stayed behind";
}

TEST_F(ScreenshotTool, PlantedLinkAtTheFileNameIsNotFollowed) {
  const fs::path victim = dir_ / "outside" / "victim";
  std::ofstream(victim) << "precious";
  // Links at every name the next half minute can give.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (long long ms = now; ms < now + 30000; ++ms)
    fs::create_symlink(victim, dir_ / "tmp" / ("quorvenith-screenshot-" + std::to_string(ms) + ".jpg"));

  auto dragged = act_on_selection(kDrag);
  auto answer = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(dragged.get(), 0);
  // The picture goes to a folder of the capture's own, where none of the links is.
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answered_size(answer), kDragSize);
  EXPECT_EQ(slurp(victim), "precious");
  std::vector<fs::path> outside;
  for (const auto& e : fs::directory_iterator(dir_ / "outside")) outside.push_back(e.path());
  EXPECT_EQ(outside, std::vector<fs::path>{victim});
  // Only the planted links are left in the temporary directory.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
    EXPECT_TRUE(fs::is_symlink(e.symlink_status())) << e.path();
}

// Another account on the machine, with what it can see of a capture (the path in the selector's
// command line) and a temporary folder that everyone can write, as /tmp is.
TEST_F(ScreenshotTool, AnotherAccountGetsNothingIntoTheAnswer) {
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec, fs::perm_options::replace);
  fs::permissions(dir_ / "tmp", fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  const fs::path theirs = dir_ / "theirs.jpg";
  ASSERT_EQ(std::system(("convert -size 16x16 xc:red 'jpg:" + theirs.string() + "'").c_str()), 0);
  ASSERT_EQ(jpeg_size(slurp(theirs)), (std::pair{16, 16}));

  for (const std::string kind : {"file", "link", "fifo"}) {
    auto planter = std::async(std::launch::async, [this, kind, theirs] {
      const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/python3 '" QV_PLANTER
                                  "' '" + (dir_ / "tmp").string() + "' " + kind + " '" + theirs.string() + "'";
      return std::system(command.c_str());
    });
    auto answer = capture_in_background(app());
    const int planted = planter.get();
    EXPECT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) != 2) << kind << ": the other account saw no selector";
    EXPECT_EQ(act_on_selection(kDrag).get(), 0) << kind;
    const auto shot = answer_of(answer, dir_ / "tmp");
    EXPECT_TRUE(shot && shot->ok) << kind << ": " << (shot ? shot->json : "no answer within 30 s");
    if (shot && shot->ok) {
      EXPECT_EQ(answered_size(*shot), kDragSize) << kind << ": the answer is not the user's drag";
    }
    for (const auto& left : entries(dir_ / "tmp")) {
      struct stat st {};
      ASSERT_EQ(::lstat(left.c_str(), &st), 0) << left;
      EXPECT_EQ(st.st_uid, 65534u) << kind << ": " << left << " stayed behind";
    }
    empty_folder(dir_ / "tmp");
  }
}

TEST_F(ScreenshotTool, AKilledSelectorLeavesNoFile) {
  const fs::path selector = app()->state<platform::ScreenshotTool>()->program;
  const fs::path target = dir_ / "target";
  for (const auto& stage : kKillStages) {
    fs::create_directory(target);
    std::vector<std::string> argv = stage.at_naming ? killed_at_naming(selector) : std::vector{selector.string()};
    argv.insert(argv.end(), {"-x", "-i", "-s", "-t", "jpg", (target / "shot.jpg").string()});
    Child selection(argv, dir_ / "selector.out");
    EXPECT_EQ(act_on_selection(stage.act).get(), 0) << stage.what;
    if (!stage.at_naming) selection.kill();
    const auto status = selection.wait(20s);
    EXPECT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << stage.what << ": not killed; " << slurp(dir_ / "selector.out");
    EXPECT_EQ(run_x("s.xdotool('mouseup', '1')"), 0);
    EXPECT_EQ(entries(target), std::vector<fs::path>{}) << stage.what;
    fs::remove_all(target);
  }
}

TEST_F(ScreenshotTool, ACaptureWhoseSelectorIsKilledLeavesNothing) {
  const fs::path selector = app()->state<platform::ScreenshotTool>()->program;
  const fs::path traced = dir_ / "traced-selector";
  std::string script = "#!/bin/sh\nexec";
  for (const auto& arg : killed_at_naming(selector)) script += " '" + arg + "'";
  std::ofstream(traced) << script << " \"$@\"\n";
  fs::permissions(traced, fs::perms::owner_all);

  for (const auto& stage : kKillStages) {
    auto app = this->app();
    if (stage.at_naming)
      app->manage(std::make_shared<platform::ScreenshotTool>(platform::ScreenshotTool{traced, {}, {}}));
    auto answer = capture_in_background(app);
    EXPECT_EQ(act_on_selection(stage.act).get(), 0) << stage.what;
    if (!stage.at_naming) {
      const auto selectors = children_of(::getpid(), "qv-screencapture");
      EXPECT_EQ(selectors.size(), 1u) << stage.what;
      for (pid_t pid : selectors) ::kill(pid, SIGKILL);
    }
    const auto shot = answer_of(answer, dir_ / "tmp");
    EXPECT_EQ(run_x("s.xdotool('mouseup', '1')"), 0);
    EXPECT_EQ(shot ? shot->error_value() : Json("no answer within 30 s"), Json("Screenshot cancelled.")) << stage.what;
    EXPECT_EQ(entries(dir_ / "tmp"), std::vector<fs::path>{}) << stage.what;
    empty_folder(dir_ / "tmp");
  }
}

// The application ended as soon as it has started the selector, before the selector's own code
// runs: the selector ends with it and gives the pointer and keyboard back.
TEST_F(ScreenshotTool, NoSelectorOutlivesItsApplication) {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
  ASSERT_TRUE(display);
  Child application({QV_CAPTURE_ONCE}, dir_ / "application.out");
  ASSERT_GT(application.pid(), 0);
  std::vector<pid_t> started;
  // No pause between looks: the selector shows as the application's child from its fork on.
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       started.empty() && std::chrono::steady_clock::now() < deadline;)
    started = children_of(application.pid());
  ASSERT_EQ(started.size(), 1u) << slurp(dir_ / "application.out");
  const Watched selector(started.front());
  ASSERT_TRUE(selector.ok());
  application.kill();
  const auto freed_by = std::chrono::steady_clock::now() + 1s;

  const bool ended = selector.ended_by(freed_by);
  bool taken = true;
  while ((taken = input_taken(display.get())) && std::chrono::steady_clock::now() < freed_by) {
  }
  EXPECT_TRUE(ended) << "the selector still runs 1 s after its application ended";
  EXPECT_FALSE(taken) << "the pointer or keyboard is still taken 1 s after the application ended";
  if (!ended) {
    ::kill(started.front(), SIGKILL);
    EXPECT_TRUE(selector.ended_by(std::chrono::steady_clock::now() + 10s));
  }
}

}  // namespace
}  // namespace qv
