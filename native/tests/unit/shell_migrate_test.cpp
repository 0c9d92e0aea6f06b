/*
 * Runs migrate_data_dir on real directory trees and checks the log lines, what is left in the old
 * directory and what arrived in the new one; a second test covers the choice of base directory. A
 * case's arrange function builds the tree below a fresh TempRoot and returns the base, which then
 * goes to the migration and to the function that yields the expected log. The capture has to exist
 * before the migration runs, or its lines would be missed.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "lib/migrate.hpp"
#include "support/log_capture.hpp"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

constexpr const char* kOld = "com.quorvenith.app";
constexpr const char* kNew = "app.quorvenith.desktop";

// Owns a temporary directory for one case and deletes it on leaving scope. The process id
// separates parallel runs, the counter separates cases within a run.
class TempRoot {
 public:
  TempRoot() {
    static int counter = 0;
    path_ = fs::temp_directory_path() / fmt::format("qv-migrate-{}-{}", getpid(), counter++);
    fs::create_directories(path_);
  }
  ~TempRoot() {
    // The error code form keeps remove_all from reporting a failure by throwing, which would end
    // the program in a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void touch(const fs::path& p, const std::string& body = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << body;
}

// Sorted names of a directory's entries; empty when it is absent.
Strings names(const fs::path& dir) {
  Strings out;
  std::error_code ec;
  // A regular file also sets ec and so reads as empty, like an absent directory; the case with a
  // file at the new path relies on that.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A base so deep that a long entry name fits below the old identifier but not
// below a much longer current identifier.
fs::path deep_base(const fs::path& root) {
  // A step adds a separator and at most 200 characters, so from a shorter root the base ends
  // between 3700 and 3721 characters. Linux limits a path to 4096 bytes with its null. With the
  // 250-character names used below, the old path needs at most 3721 + 5 + 250 = 3976 and fits; the
  // new one needs at least 3700 + 1 + 250 + 1 + 250 = 4202 and does not, while a.txt there needs
  // at most 3978 and does.
  fs::path base = root;
  while (base.string().size() < 3700) base /= std::string(std::min<std::size_t>(200, 3720 - base.string().size()), 'd');
  fs::create_directories(base);
  return base;
}

// The defaults describe a run that logs nothing and leaves the old path in place, so a case names
// just what differs.
struct Case {
  std::string what;
  // Lays out the files; returns the base directory.
  std::function<fs::path(const fs::path& root)> arrange;
  std::string old_id = kOld;
  std::string new_id = kNew;
  // Expected log lines, given the base.
  std::function<Strings(const fs::path& base)> logs = [](const fs::path&) { return Strings{}; };
  bool old_exists_after = true;
  Strings old_after;       // entries left in the old directory
  Strings new_after;       // entries in the current directory
  bool new_is_dir_after = false;
};

TEST(MigrateDataDir, Cases) {
  // 10 + 240 = 250 characters, below the usual limit of 255 for a single name, so it is the whole
  // path that gets too long. The quote checks that the log escapes it.
  const std::string long_name = "big\"model-" + std::string(240, 'm');
  const std::string long_new_id(250, 'n');
  const std::vector<Case> cases = {
      {.what = "old absent, current absent",
       .arrange = [](const fs::path& r) { return r; },
       .old_exists_after = false},
      {.what = "old is a regular file",
       .arrange = [](const fs::path& r) { touch(r / kOld); return r; },
       .old_exists_after = true},
      {.what = "three entries, current absent: created, moved, old removed",
       .arrange =
           [](const fs::path& r) {
             touch(r / kOld / "a.txt");
             touch(r / kOld / "asr-models" / "model.onnx");
             touch(r / kOld / "silero_vad.onnx");
             return r;
           },
       .logs = [](const fs::path&) {
         return Strings{"INFO quorvenith_desktop_lib] [migrate] moved 3 entries from com.quorvenith.app -> "
                        "app.quorvenith.desktop"};
       },
       .old_exists_after = false,
       .new_after = {"a.txt", "asr-models", "silero_vad.onnx"},
       .new_is_dir_after = true},
      {.what = "current present and empty",
       .arrange =
           [](const fs::path& r) {
             touch(r / kOld / "a.txt");
             fs::create_directories(r / kNew);
             return r;
           },
       .logs = [](const fs::path&) {
         return Strings{"INFO quorvenith_desktop_lib] [migrate] moved 1 entries from com.quorvenith.app -> "
                        "app.quorvenith.desktop"};
       },
       .old_exists_after = false,
       .new_after = {"a.txt"},
       .new_is_dir_after = true},
      {.what = "current holds one entry",
       .arrange =
           [](const fs::path& r) {
             // A current directory with content stops the move: nothing is merged and nothing is
             // logged.
             touch(r / kOld / "a.txt");
             touch(r / kOld / "b.txt");
             touch(r / kNew / "settings");
             return r;
           },
       .old_after = {"a.txt", "b.txt"},
       .new_after = {"settings"},
       .new_is_dir_after = true},
      {.what = "current path is a regular file",
       .arrange =
           [](const fs::path& r) {
             touch(r / kOld / "a.txt");
             touch(r / kNew);
             return r;
           },
       .logs = [](const fs::path&) {
         return Strings{"WARN quorvenith_desktop_lib] [migrate] create new dir failed: Not a directory"};
       },
       .old_after = {"a.txt"}},
      {.what = "one rename fails, two succeed",
       .arrange =
           [&](const fs::path& r) {
             fs::path base = deep_base(r);
             touch(base / "old" / "a.txt");
             touch(base / "old" / long_name);
             touch(base / "old" / "b.txt");
             return base;
           },
       .old_id = "old",
       .new_id = long_new_id,
       .logs =
           [&](const fs::path& base) {
             // The failed entry is logged and skipped; the other two still move and are counted,
             // and the old directory stays because long_name is left in it.
             return Strings{
                 "WARN quorvenith_desktop_lib] [migrate] rename \"" + (base / "old").string() + "/big\\\"model-" +
                     std::string(240, 'm') + "\" -> \"" + (base / long_new_id).string() + "/big\\\"model-" +
                     std::string(240, 'm') + "\" failed: File name too long",
                 "INFO quorvenith_desktop_lib] [migrate] moved 2 entries from old -> " + long_new_id};
           },
       .old_after = {long_name},
       .new_after = {"a.txt", "b.txt"},
       .new_is_dir_after = true},
  };

  for (const auto& c : cases) {
    TempRoot root;
    fs::path base = c.arrange(root.path());
    testing::LogCapture logs;
    migrate_data_dir(base, c.old_id, c.new_id);

    EXPECT_EQ(logs.lines(), c.logs(base)) << c.what;
    EXPECT_EQ(fs::exists(base / c.old_id), c.old_exists_after) << c.what;
    // The old path can also be a regular file or gone, and then there are no entries to compare.
    if (fs::is_directory(base / c.old_id)) {
      EXPECT_EQ(names(base / c.old_id), c.old_after) << c.what;
    }
    EXPECT_EQ(fs::is_directory(base / c.new_id), c.new_is_dir_after) << c.what;
    EXPECT_EQ(names(base / c.new_id), c.new_after) << c.what;
  }
}

TEST(MigrateDataDir, BaseDirectory) {
  EXPECT_EQ(data_base_dir(nullptr, nullptr), std::nullopt) << "no HOME: no move";
  EXPECT_EQ(data_base_dir("", nullptr), std::nullopt) << "an empty HOME would be relative";
  // An absolute second value is not enough: without the first there is no base.
  EXPECT_EQ(data_base_dir(nullptr, "/xdg"), std::nullopt);
  EXPECT_EQ(data_base_dir("/home/u", nullptr), fs::path("/home/u/.local/share"));
  EXPECT_EQ(data_base_dir("/home/u", ""), fs::path("/home/u/.local/share"));
  EXPECT_EQ(data_base_dir("/home/u", "xdg"), fs::path("/home/u/.local/share")) << "relative: ignored";
  EXPECT_EQ(data_base_dir("/home/u", "/xdg"), fs::path("/xdg"));
}

}  // namespace
}  // namespace qv
