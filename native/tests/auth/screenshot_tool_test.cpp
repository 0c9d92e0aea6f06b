// The screenshot tool as the desktop backend installs it: the region selector beside this
// executable on a private X display, driven as a user would, the command answering.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>

#include "lib/commands.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/desktop/system_linux.hpp"
#include "platform/screenshot.hpp"
#include "platform/test/test_app.hpp"
#include "util/base64.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestApp;

// The start of every JPEG file.
constexpr std::string_view kJpegStart = "\xFF\xD8\xFF";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Acts on the selection once it waits (its keyboard grab is in place): `action` is a call of
// x_selection.py, e.g. "escape()". Runs beside the command, which blocks meanwhile.
std::future<int> act_on_selection(const std::string& action) {
  const std::string script = "import sys; sys.path.insert(0, '" QV_DESKTOP_TESTS_DIR "')\n"
                             "import app_process, x_selection as s\n"
                             "app_process.wait_for('the selection', s.grabbed_elsewhere, 30)\n"
                             "s." + action + "\n";
  return std::async(std::launch::async, [script] {
    const std::string command = "python3 -c \"" + script + "\"";
    return std::system(command.c_str());
  });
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
  auto escaped = act_on_selection("escape()");
  auto cancelled = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(escaped.get(), 0);
  EXPECT_EQ(cancelled.error_value(), Json("Screenshot cancelled.")) << cancelled.json;

  // A drag, in a Wayland session through XWayland: the JPEG of the rectangle, its file gone.
  Env xwayland;
  xwayland.set("WAYLAND_DISPLAY", "wayland-0");
  xwayland.set("XDG_SESSION_TYPE", "wayland");
  auto dragged = act_on_selection("drag((100, 100), (300, 250))");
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

  auto dragged = act_on_selection("drag((100, 100), (300, 250))");
  auto answer = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(dragged.get(), 0);
  EXPECT_FALSE(answer.ok) << answer.json;
  EXPECT_EQ(slurp(victim), "precious");
  std::vector<fs::path> outside;
  for (const auto& e : fs::directory_iterator(dir_ / "outside")) outside.push_back(e.path());
  EXPECT_EQ(outside, std::vector<fs::path>{victim});
  // Only the planted links are left in the temporary directory.
  for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
    EXPECT_TRUE(fs::is_symlink(e.symlink_status())) << e.path();
}

}  // namespace
}  // namespace qv
