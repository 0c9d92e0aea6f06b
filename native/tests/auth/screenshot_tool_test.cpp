// The screenshot tool as the desktop backend installs it: the region adapter beside this
// executable, a stand-in for ImageMagick's import on PATH, the command answering.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "lib/commands.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/screenshot.hpp"
#include "platform/test/test_app.hpp"
#include "util/base64.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestApp;

constexpr const char* kJpeg = "\xFF\xD8\xFF\xE0JFIF";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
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
    for (const char* d : {"tmp", "bin", "outside", "runtime"}) fs::create_directories(dir_ / d);
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env_.set("TMPDIR", (dir_ / "tmp").string());
    env_.set("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin");
    env_.set("DISPLAY", ":7");
    env_.set("WAYLAND_DISPLAY", std::nullopt);
    env_.set("XDG_SESSION_TYPE", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in for import: its body sees the output file (without "jpeg:") as $out.
  void use_import(const std::string& body) {
    const fs::path script = dir_ / "bin" / "import";
    std::ofstream(script) << "#!/bin/sh\nfor a; do out=$a; done\nout=${out#jpeg:}\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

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

TEST_F(ScreenshotTool, WhatTheAdapterNeedsIsCheckedBeforeItStarts) {
  use_import("printf '\\377\\330\\377\\340JFIF' > \"$out\"; touch '" + (dir_ / "ran").string() + "'");
  struct Case {
    std::string what;
    std::map<std::string, std::optional<std::string>> env;
    std::string names;  // the missing piece the answer must name
  };
  const std::vector<Case> cases = {
      {"import not on PATH", {{"PATH", (dir_ / "none").string()}}, "import"},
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
    EXPECT_FALSE(fs::exists(dir_ / "ran")) << c.what;
  }

  // A Wayland session with XWayland has its X display.
  {
    Env xwayland;
    xwayland.set("WAYLAND_DISPLAY", "wayland-0");
    xwayland.set("XDG_SESSION_TYPE", "wayland");
    auto shot = app()->invoke("capture_interactive_screenshot", Json::object());
    EXPECT_TRUE(shot.ok) << "through XWayland: " << shot.json;
  }

  // With everything there the adapter runs, and a selection the user abandons stays silent.
  auto shot = app()->invoke("capture_interactive_screenshot", Json::object());
  ASSERT_TRUE(shot.ok) << shot.json;
  EXPECT_EQ(Json::parse(shot.json)["data_b64"], base64::encode(kJpeg));
  use_import("exit 1");
  auto cancelled = app()->invoke("capture_interactive_screenshot", Json::object());
  EXPECT_EQ(cancelled.error_value(), Json("Screenshot cancelled."));
}

TEST_F(ScreenshotTool, PlantedLinkAtTheFileNameIsNotFollowed) {
  use_import("printf '\\377\\330\\377\\340JFIF' > \"$out\"");
  const fs::path victim = dir_ / "outside" / "victim";
  std::ofstream(victim) << "precious";
  // Links at every name the next half minute can give.
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  for (long long ms = now; ms < now + 30000; ++ms)
    fs::create_symlink(victim, dir_ / "tmp" / ("quorvenith-screenshot-" + std::to_string(ms) + ".jpg"));

  auto answer = app()->invoke("capture_interactive_screenshot", Json::object());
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
