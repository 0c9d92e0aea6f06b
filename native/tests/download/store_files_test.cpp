/*
 * Runs asr::remove_tree and asr::sync_tree on real files in a TempDir, checking both what is left
 * on disk and the result each call returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "asr/store_files.hpp"
#include "temp_dir.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

TEST(StoreFiles, RemoveTreeTakesReadOnlyFoldersAndNeverFollowsLinks) {
  TempDir tmp;
  const fs::path outside = tmp.path() / "outside";
  write_file(outside / "kept.txt", "kept");
  const fs::path tree = tmp.path() / "tree";
  write_file(tree / "ro" / "x", "x");
  write_file(tree / "closed" / "deeper" / "y", "y");
  // The link comes before the modes, and the modes go from the deepest folder up: a user other
  // than root can neither add an entry to a 0555 folder nor reach anything below a 0000 one.
  fs::create_symlink(outside, tree / "link");
  ::chmod((tree / "closed" / "deeper").c_str(), 0);
  ::chmod((tree / "closed").c_str(), 0);
  ::chmod((tree / "ro").c_str(), 0555);
  ::chmod(tree.c_str(), 0555);

  auto removed = asr::remove_tree(tree);
  ASSERT_TRUE(removed) << removed.error().full();
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(read_file(outside / "kept.txt"), "kept");
  EXPECT_TRUE(asr::remove_tree(tree)) << "a missing path is success";

  // The tree is gone by now, so write_file creates it afresh with ordinary modes; the path to
  // remove may also be a plain file.
  write_file(tree / "file", "f");
  EXPECT_TRUE(asr::remove_tree(tree / "file"));
  EXPECT_FALSE(fs::exists(tree / "file"));
}

TEST(StoreFiles, SyncTreeNamesWhatItCannotReach) {
  TempDir tmp;
  write_file(tmp.path() / "tree" / "a" / "b", "b");
  EXPECT_TRUE(asr::sync_tree(tmp.path() / "tree"));
  auto missing = asr::sync_tree(tmp.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "sync " + (tmp.path() / "missing").string() + ": No such file or directory");
}

}  // namespace
}  // namespace qv::testing
