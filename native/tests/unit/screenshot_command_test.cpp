/*
 * Runs the capture_interactive_screenshot command against a fake capture tool and checks the
 * answer, the returned image and the files left behind. The fixture points TMPDIR at a private
 * folder and starts a TestApp; use_tool writes a shell script and registers it, capture invokes
 * the command, and temp_files shows what remains. A tool has to be registered before capture is
 * called. TMPDIR belongs to the whole process, so the fixture saves the old value and puts it
 * back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "lib/commands.hpp"
#include "platform/screenshot.hpp"
#include "platform/test/test_app.hpp"
#include "screenshot.hpp"
#include "util/base64.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using platform::testing::TestApp;

constexpr const char* kPermission =
    "Screen Recording permission is required. Grant access in System Settings > Privacy & Security > Screen "
    "Recording.";

TEST(ScreenshotTempDir, TmpdirThenPerUserThenTmp) {
  EXPECT_EQ(screenshot::temp_dir("/var/tmp/x", "/user/tmp"), fs::path("/var/tmp/x"));
  EXPECT_EQ(screenshot::temp_dir(nullptr, "/user/tmp"), fs::path("/user/tmp"));
  EXPECT_EQ(screenshot::temp_dir("", "/user/tmp"), fs::path("/user/tmp"));
  EXPECT_EQ(screenshot::temp_dir(nullptr, ""), fs::path("/tmp"));
}

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // Worked out before TMPDIR is changed, because temp_directory_path reads that variable. The
    // remove_all clears what a former run with the same process id may have left.
    dir_ = fs::temp_directory_path() / ("qv-shot-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    platform::Builder builder;
    builder.commands = dispatch_command;
    ASSERT_TRUE(app_->start(std::move(builder)).ok());
  }
  void TearDown() override {
    if (old_tmpdir_)
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    fs::remove_all(dir_);
  }

  // A fake tool: the script body sees the output path as $6.
  void use_tool(const std::string& body) {
    const fs::path script = dir_ / "screencapture";
    // The arguments are saved before the body runs, so a body that exits at once still leaves
    // proof that the tool was started. The temporary stream closes at the end of the statement, so
    // the script is complete and no longer open for writing when it is executed.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << (dir_ / "args").string() << "'\n" << body << "\n";
    fs::permissions(script, fs::perms::owner_all);
    app_->manage(std::make_shared<platform::ScreenshotTool>(platform::ScreenshotTool{script, {}}));
  }

  // The answer. A read of a FIFO that still holds the command is ended, so that its task finishes.
  platform::testing::Answer capture() {
    auto answer = app_->invoke("capture_interactive_screenshot", Json::object());
    // Opening the write end and closing it gives a blocked reader its end of file. With O_NONBLOCK
    // the open fails at once when no reader is there, so the helper itself does not hang.
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "tmp"))
      if (e.is_fifo()) ::close(::open(e.path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    return answer;
  }
  std::vector<fs::path> temp_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir_ / "tmp")) out.push_back(e.path());
    return out;
  }

  fs::path dir_;
  std::optional<std::string> old_tmpdir_;
  std::shared_ptr<TestApp> app_ = std::make_shared<TestApp>();
};

TEST_F(Screenshot, FailuresAnswerTheirTexts) {
  struct Case {
    std::string what;
    std::string script;
    std::string text;
  };
  // The answer depends on what is at the output path, then on the exit status, then on stderr.
  // With no file or an empty one, even a "not authorized" message answers as cancelled. mkdir
  // makes the path exist but unreadable as a file: a failed or killed tool then answers with the
  // permission text or its own trimmed stderr, a successful one with the read error. The byte \377
  // is not valid UTF-8 and comes back as U+FFFD, bytes EF BF BD.
  const std::vector<Case> cases = {
      {"no file", "exit 0", "Screenshot cancelled."},
      {"no file, failed tool", "echo 'not authorized' >&2; exit 1", "Screenshot cancelled."},
      {"empty file", ": > \"$6\"", "Screenshot cancelled."},
      {"unreadable, NOT AUTHORIZED", "mkdir \"$6\"; echo '  Error: NOT AUTHORIZED to capture  ' >&2; exit 1",
       kPermission},
      {"unreadable, permission", "mkdir \"$6\"; echo 'Permission denied' >&2; kill -9 $$", kPermission},
      {"unreadable, other text", "mkdir \"$6\"; printf '\\n  could not grab \\377 pointer \\n' >&2; exit 3",
       "could not grab \xEF\xBF\xBD pointer"},
      {"unreadable, silent failure", "mkdir \"$6\"; echo '   ' >&2; exit 2", "Screenshot cancelled."},
      {"unreadable after success", "mkdir \"$6\"; echo 'not authorized' >&2; exit 0",
       "Failed to read screenshot: Is a directory"},
      {"a link after success", "printf '\\377\\330\\377' > \"$6.real\"; ln -s \"$6.real\" \"$6\"",
       "Failed to read screenshot: Too many levels of symbolic links"},
      {"a FIFO after success", "mkfifo \"$6\"", "Failed to read screenshot: not a regular file"},
      {"a FIFO, failed tool", "mkfifo \"$6\"; echo 'could not grab' >&2; exit 1", "could not grab"},
      {"a directory with content after success", "mkdir \"$6\"; mkdir \"$6/d\"; : > \"$6/d/f\"",
       "Failed to read screenshot: Is a directory"},
  };
  for (const auto& c : cases) {
    use_tool(c.script);
    auto answer = capture();
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_EQ(answer.error_value(), Json(c.text)) << c.what;
    EXPECT_EQ(temp_files(), std::vector<fs::path>{}) << c.what << ": nothing of the capture is left";
    // Rebuilt for each case so that files left by a failing one do not upset the next.
    fs::remove_all(dir_ / "tmp");
    fs::create_directories(dir_ / "tmp");
  }
}

TEST_F(Screenshot, MissingToolCannotStart) {
  app_->manage(std::make_shared<platform::ScreenshotTool>(platform::ScreenshotTool{dir_ / "absent", {}}));
  auto answer = capture();
  EXPECT_EQ(answer.error_value(), Json("Failed to start screenshot tool: No such file or directory"));
  EXPECT_EQ(temp_files(), std::vector<fs::path>{});
}

TEST_F(Screenshot, NoFolderOfItsOwnNoCapture) {
  use_tool("exit 0");
  // The capture's folder cannot be made below a missing TMPDIR, so the command has to give up
  // before it starts the tool; the args file would show a start.
  const fs::path absent = dir_ / "absent";
  ::setenv("TMPDIR", absent.c_str(), 1);
  auto answer = capture();
  const std::string text = answer.error_value().get<std::string>();
  const std::string prefix = "Failed to start screenshot tool: ";
  EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
  EXPECT_NE(text.find(absent.string(), prefix.size()), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir_ / "args")) << "the tool ran";
}

// The fake tool writes 300000 bytes to each stream, more than a Linux pipe holds by default
// (65536), so both have to be drained while it runs. Its cat ends only when stdin reaches end of
// file.
TEST_F(Screenshot, CaptureAnswersTheImageAndDeletesTheFile) {
  // Much output on both streams must not stall the tool.
  use_tool("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; cat; printf '\\377\\330\\377\\340JFIF' > \"$6\"\n"
           "stat -c '%a %u %F' \"${6%/*}\" > '" + (dir_ / "folder").string() + "'");
  // The two clock readings bracket the call, so the stamp in the file name must be in milliseconds
  // since the epoch and lie between them.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  auto answer = capture();
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(answer.ok) << answer.json;
  const Json got = Json::parse(answer.json);
  ASSERT_EQ(got.size(), 3u);
  // Key order is checked too: data_b64, mime_type, filename is not alphabetical, so the object has
  // to keep insertion order.
  auto it = got.begin();
  EXPECT_EQ(it.key(), "data_b64");
  EXPECT_EQ(got["data_b64"], base64::encode("\xFF\xD8\xFF\xE0JFIF"));
  EXPECT_EQ((++it).key(), "mime_type");
  EXPECT_EQ(got["mime_type"], "image/jpeg");
  EXPECT_EQ((++it).key(), "filename");

  const std::string filename = got["filename"];
  std::smatch m;
  ASSERT_TRUE(std::regex_match(filename, m, std::regex(R"(quorvenith-screenshot-([1-9]\d*)\.jpg)"))) << filename;
  const long long stamp = std::stoll(m[1]);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);

  // The file is in a folder of this capture's own, only the user's, removed afterwards.
  std::string args;
  std::getline(std::ifstream(dir_ / "args"), args);
  // These five words are $1 to $5, which is why the scripts find the output path in $6; the rest
  // of the line is that path.
  const std::string fixed = "-x -i -s -t jpg ";
  ASSERT_EQ(args.rfind(fixed, 0), 0u) << args;
  const fs::path path = args.substr(fixed.size());
  EXPECT_EQ(path.filename(), filename);
  EXPECT_EQ(path.parent_path().parent_path(), dir_ / "tmp");
  EXPECT_TRUE(std::regex_match(path.parent_path().filename().string(), std::regex(R"(quorvenith-screenshot-\w{6})")))
      << path;
  std::string folder;
  std::getline(std::ifstream(dir_ / "folder"), folder);
  // The tool itself ran stat, while the folder still existed: mode 700, owned by the effective
  // user.
  EXPECT_EQ(folder, "700 " + std::to_string(::geteuid()) + " directory");
  EXPECT_EQ(temp_files(), std::vector<fs::path>{});
}

}  // namespace
}  // namespace qv
