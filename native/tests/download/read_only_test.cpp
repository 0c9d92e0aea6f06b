// Folders that an archive makes read-only (0555, 0000) never lock the store: after any failed
// run the next download of a good archive succeeds. Root ignores permission bits, so each
// download runs in a process of its own as nobody (as the test's own user when that is not
// root), on a data directory that user owns.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "asr/extract.hpp"
#include "download_process.hpp"
#include "download_rig.hpp"

namespace qv::testing {
namespace {

using Kind = TarEntry::Kind;

// Gives `path` and everything below it to `user`.
void give_to(const fs::path& path, uid_t user) {
  ::lchown(path.c_str(), user, static_cast<gid_t>(user));
  if (!fs::is_directory(fs::symlink_status(path))) return;
  for (const auto& entry : fs::recursive_directory_iterator(path))
    ::lchown(entry.path().c_str(), user, static_cast<gid_t>(user));
}

// The first folder above `path` that other users cannot pass through (a private TMPDIR), if any.
std::optional<fs::path> closed_to_others(const fs::path& path) {
  for (fs::path p = path.parent_path(); !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) return p;
    if (p == p.root_path()) break;
  }
  return std::nullopt;
}

// Whether a child of this process can take the user's identity.
bool can_switch_to(uid_t user) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t group = static_cast<gid_t>(user);
    ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(group) == 0 && ::setuid(user) == 0 ? 0 : 1);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder with a file inside, then given `mode`.
void read_only_folder(const fs::path& dir, unsigned mode) {
  write_file(dir / "inside.bin", "inside");
  ::chmod(dir.c_str(), mode);
}

// A rig whose downloads run in a process of their own, as nobody when the test runs as root.
class UserRig {
 public:
  UserRig() {
    if (::geteuid() == 0) user = kNobody;
    // The user reaches the data directory through the test's temporary folder.
    ::chmod(rig.tmp_.path().c_str(), 0711);
    fs::create_directories(rig.data());
    if (!user) return;
    give_to(rig.data(), *user);
    if (auto closed = closed_to_others(rig.tmp_.path()))
      skip_reason = "user nobody cannot pass through " + closed->string() + " (TMPDIR)";
    else if (!can_switch_to(*user))
      skip_reason = "cannot run a process as user nobody (no CAP_SETUID)";
  }

  // Runs one download; answers whether it succeeded, and keeps what it wrote.
  bool download() {
    DownloadProcess child(rig.data(), rig.tmp_.path() / "child.log", {.user = user});
    const int status = child.wait();
    output = child.error_output() + describe_status(status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Plants a tree in the store as a run of the user would have left it.
  void plant(const std::function<void(const fs::path& store)>& arrange) {
    fs::create_directories(rig.store());
    arrange(rig.store());
    if (user) give_to(rig.store(), *user);
  }

  Rig rig;
  std::optional<uid_t> user;
  std::string output;
  std::optional<std::string> skip_reason;  // why the downloads cannot run as the user here
};

// {model}/ro (mode) with a file inside, then an entry that is refused, or none.
std::string archive_with_folder(unsigned mode, bool refused_entry) {
  std::vector<TarEntry> entries = {{kModel, "", Kind::Directory},
                                   {kModel + "/ro", "", Kind::Directory, 1'600'000'000, mode},
                                   {kModel + "/ro/inside.bin", "inside"}};
  if (refused_entry) entries.push_back({kModel + "/pipe", "", Kind::Fifo});
  entries.push_back({kModel + "/model.int8.onnx", "archived model"});
  entries.push_back({kModel + "/tokens.txt", "<blk> 0\n"});
  return bzip2(make_tar(entries));
}

TEST(ReadOnlyFolders, NoFailedRunKeepsTheNextDownloadFromSucceeding) {
  struct Case {
    std::string what;
    std::function<void(UserRig&)> arrange;
    std::optional<std::string> first_archive;  // a first download of this archive, expected to fail
  };
  const std::vector<Case> cases = {
      {"an archive with a 0555 folder, a file in it, then a refused entry", {}, archive_with_folder(0555, true)},
      {"an archive with a 0000 folder, a file in it, then a refused entry", {}, archive_with_folder(0000, true)},
      {"an installed model holding read-only folders, replaced",
       [](UserRig& u) {
         u.plant([](const fs::path& store) {
           write_file(store / kModel / "model.int8.onnx", "old model");  // no tokens.txt: not installed
           read_only_folder(store / kModel / "ro", 0555);
           read_only_folder(store / kModel / "closed", 0000);
         });
       },
       std::nullopt},
      {"a staging folder holding read-only folders, left by an earlier run",
       [](UserRig& u) {
         u.plant([](const fs::path& store) {
           const fs::path staging = asr::staging_dir(store, kModel);
           read_only_folder(staging / kModel / "ro", 0555);
           read_only_folder(staging / kModel / "closed", 0000);
           ::chmod(staging.c_str(), 0555);
         });
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UserRig u;
    if (u.skip_reason) GTEST_SKIP() << *u.skip_reason;
    if (c.arrange) c.arrange(u);
    if (c.first_archive) {
      u.rig.server_.route(kArchivePath, Route{.body = *c.first_archive});
      EXPECT_FALSE(u.download());
      EXPECT_TRUE(u.output.starts_with("unpack to " + u.rig.store().string() + ": " + kModel +
                                       "/pipe is not a regular file or folder"))
          << u.output;
      EXPECT_EQ(names_in(u.rig.store()), std::vector<std::string>{"silero_vad.onnx"}) << "nothing left behind";
      EXPECT_FALSE(u.rig.installed());
    }

    u.rig.server_.route(kArchivePath, Route{.body = model_archive()});
    EXPECT_TRUE(u.download()) << u.output;
    EXPECT_TRUE(u.rig.installed());
    EXPECT_EQ(read_file(u.rig.store() / kModel / "model.int8.onnx"), "onnx bytes");
    EXPECT_EQ(names_in(u.rig.store()), (std::vector<std::string>{kModel, "silero_vad.onnx"}));
    EXPECT_EQ(names_in(u.rig.store() / kModel), (std::vector<std::string>{"model.int8.onnx", "tokens.txt"}));
  }
}

TEST(ReadOnlyFolders, AnArchiveWithReadOnlyFoldersInstallsAndCanBeReplaced) {
  UserRig u;
  if (u.skip_reason) GTEST_SKIP() << *u.skip_reason;
  u.rig.server_.route(kArchivePath, Route{.body = archive_with_folder(0000, false)});
  ASSERT_TRUE(u.download()) << u.output;
  ASSERT_TRUE(u.rig.installed());
  struct stat st {};
  ASSERT_EQ(::stat((u.rig.store() / kModel / "ro").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IRWXU, S_IRWXU) << std::oct << st.st_mode;
  EXPECT_EQ(read_file(u.rig.store() / kModel / "ro" / "inside.bin"), "inside");

  // Not installed any more (tokens.txt gone): the next download replaces the folder whole.
  fs::remove(u.rig.store() / kModel / "tokens.txt");
  u.rig.server_.route(kArchivePath, Route{.body = model_archive()});
  ASSERT_TRUE(u.download()) << u.output;
  EXPECT_TRUE(u.rig.installed());
  EXPECT_EQ(names_in(u.rig.store()), (std::vector<std::string>{kModel, "silero_vad.onnx"}));
  EXPECT_EQ(names_in(u.rig.store() / kModel), (std::vector<std::string>{"model.int8.onnx", "tokens.txt"}));
}

}  // namespace
}  // namespace qv::testing
