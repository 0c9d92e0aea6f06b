/*
 * Unpacks tar.bz2 archives built in memory and checks both what reaches the disk and how failures
 * are reported. The fixture gives a test its own temporary folder with a store inside it; the
 * archive is written beside the store and its folder m is unpacked into the store. Failure tests
 * compare the outer error message, in some cases its causes too, and then look at the store to see
 * that neither an installed folder nor neighbouring files were changed. Tests that loop over cases
 * share one store, so what an earlier case leaves is still there for the next.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "asr/extract.hpp"
#include "fixtures.hpp"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using Kind = TarEntry::Kind;

class Extract : public ::testing::Test {
 protected:
  // The store has to exist up front: a directory_iterator over a missing folder throws.
  Extract() { fs::create_directories(store()); }
  fs::path store() const { return tmp_.path() / "store"; }
  fs::path archive() const { return tmp_.path() / "model.tar.bz2"; }
  // Writes the bytes to the one archive path and unpacks from there, so a later call in the same
  // test works on new archive contents but on the same store. Empty limits mean the defaults of
  // UnpackLimits.
  Result<void> extract(std::string_view bytes, const asr::UnpackLimits& limits = {}) {
    write_file(archive(), bytes);
    return asr::extract_tar_bz2(archive(), store(), "m", limits);
  }
  // The outer message of a failed unpacking. The specific cause follows it in the error's chain,
  // which is why the tests expect a chain of two.
  std::string unpack_to() const { return "unpack to " + store().string(); }

  TempDir tmp_;
};

TEST_F(Extract, WritesEntriesUnderTheDestinationKeepingTimesAndReplacingFiles) {
  write_file(store() / "m" / "tokens.txt", "old tokens");
  // The time given to tokens.txt differs from TarEntry's default of 1'600'000'000, so the check on
  // st_mtime passes only if this entry's own time was applied.
  auto r = extract(bzip2(make_tar({{"m", "", Kind::Directory},
                                   {"m/tokens.txt", "<blk> 0\n", Kind::File, 1'500'000'000},
                                   {"m/model.int8.onnx", noise(3000)}})));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_file(store() / "m" / "tokens.txt"), "<blk> 0\n");
  // noise has a fixed default seed, so a second call yields the same 3000 bytes to compare with.
  EXPECT_EQ(read_file(store() / "m" / "model.int8.onnx"), noise(3000));
  struct stat st {};
  ASSERT_EQ(::stat((store() / "m" / "tokens.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1'500'000'000);
}

TEST_F(Extract, EntriesThatLeaveTheDestinationFailAndWriteNothingOutside) {
  // Sits one level above the store. Seen from the store, "../escape.txt" and "m/../../escape.txt"
  // both resolve to it, and so does "link/escape.txt" once link points to "..".
  const fs::path outside = tmp_.path() / "escape.txt";
  const std::vector<std::pair<std::string, std::vector<TarEntry>>> cases = {
      {"parent", {{"../escape.txt", "x"}}},
      {"parent inside a path", {{"m/../../escape.txt", "x"}}},
      {"absolute", {{outside.string(), "x"}}},
      {"through a relative link", {{"link", "..", Kind::Symlink}, {"link/escape.txt", "x"}}},
      {"through an absolute link",
       {{"link", tmp_.path().string(), Kind::Symlink}, {"link/escape.txt", "x"}}},
  };
  for (const auto& [what, entries] : cases) {
    std::error_code ec;
    // Clears a link that an earlier case may have left, so that each case starts without one. The
    // error_code overload keeps a missing link from throwing, and remove deletes a link itself,
    // not its target.
    fs::remove(store() / "link", ec);
    auto r = extract(bzip2(make_tar(entries)));
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message(), unpack_to()) << what;
    EXPECT_EQ(r.error().chain().size(), 2u) << what << ": " << r.error().full();
    EXPECT_FALSE(fs::exists(outside)) << what;
  }
}

TEST_F(Extract, OnlyTheFirstBzip2StreamIsRead) {
  // Split one tar after its first entry (header block + one data block): if the second
  // stream were decompressed too, the reader would see the second entry.
  std::string tar = make_tar({{"m/first.txt", "one"}, {"m/second.txt", "two"}});
  // The first stream also lacks the end-of-archive marker, so the test requires that a tar ending
  // right after an entry's data is accepted.
  const std::string joined = bzip2(tar.substr(0, 1024)) + bzip2(tar.substr(1024));
  auto r = extract(joined);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_file(store() / "m" / "first.txt"), "one");
  EXPECT_FALSE(fs::exists(store() / "m" / "second.txt"));
}

TEST_F(Extract, BrokenArchivesFailWithUnpackTo) {
  // Noise does not compress, so the archive stays about as large as its content, and both the cut
  // at half and the damaged bytes fall inside compressed data.
  const std::string good = bzip2(make_tar({{"m/tokens.txt", noise(20000)}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not bzip2", "this is not an archive"},
      {"empty file", ""},
      {"stream cut short", good.substr(0, good.size() / 2)},
      {"corrupted block", [&] {
         std::string s = good;
         // Inverts 40 bytes but leaves the first 20 alone. The bzip2 signature stays intact, so
         // the input is still recognised and the failure comes from decoding the block.
         for (std::size_t i = 20; i < 60; ++i) s[i] = static_cast<char>(~s[i]);
         return s;
       }()},
      {"bzip2 of something other than tar", bzip2(noise(5000))},
  };
  for (const auto& [what, bytes] : cases) {
    auto r = extract(bytes);
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message(), unpack_to()) << what;
    EXPECT_EQ(r.error().chain().size(), 2u) << what << ": " << r.error().full();
  }
}

TEST_F(Extract, MissingArchiveFailsWithOpen) {
  // Calls the unpacker directly, because the fixture's extract would create the archive first. A
  // file that cannot be opened is reported as "open" with the archive's path, not as "unpack to".
  auto r = asr::extract_tar_bz2(tmp_.path() / "absent.tar.bz2", store(), "m");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (tmp_.path() / "absent.tar.bz2").string());
}

TEST_F(Extract, OnlyPlainFilesAndFoldersUnderTheModelFolderAreUnpacked) {
  // The last two cases are near misses for a path check: "m2/x" starts with the letter m but lies
  // in another folder, and "m/../x" starts with "m/" but resolves to a file beside it.
  const std::vector<std::pair<std::string, TarEntry>> cases = {
      {"fifo", {"m/tokens.txt", "", Kind::Fifo}},
      {"link to a device", {"m/tokens.txt", "/dev/zero", Kind::Symlink}},
      {"link to the root", {"m/root", "/", Kind::Symlink}},
      {"hard link", {"m/tokens.txt", "m/model.int8.onnx", Kind::Hardlink}},
      {"character device", {"m/tokens.txt", "", Kind::CharDevice}},
      {"file beside the folder", {"silero_vad.onnx", "replaced"}},
      {"folder with the same prefix", {"m2/x", "x"}},
      {"parent of the folder", {"m/../x", "x"}},
  };
  for (const auto& [what, hostile] : cases) {
    // Written anew for each case, so that an entry that overwrote it would show up as "replaced"
    // instead of "vad".
    write_file(store() / "silero_vad.onnx", "vad");
    // The refused entry stands between two acceptable ones. A good file precedes it, so the later
    // checks show that one bad entry rejects the whole archive and is not merely skipped.
    auto r = extract(bzip2(make_tar({{"m", "", Kind::Directory},
                                     {"m/model.int8.onnx", "onnx"},
                                     hostile,
                                     {"m/tokens.txt", "<blk> 0\n"}})));
    ASSERT_FALSE(r) << what;
    EXPECT_EQ(r.error().message(), unpack_to()) << what;
    EXPECT_EQ(r.error().chain().size(), 2u) << what << ": " << r.error().full();
    EXPECT_FALSE(fs::exists(store() / "m")) << what;
    EXPECT_EQ(read_file(store() / "silero_vad.onnx"), "vad") << what;
    // Counts the entries of the store. One means that only silero_vad.onnx is there, so no staging
    // folder was left either.
    EXPECT_EQ(std::distance(fs::directory_iterator(store()), fs::directory_iterator()), 1) << what;
  }
}

TEST_F(Extract, ArchivesBeyondTheLimitsAreRefused) {
  // A header that claims 1 GiB, followed by almost nothing: refused before anything is written.
  std::string claims_a_gib = with_claimed_size(make_tar({{"m/model.int8.onnx", "x"}}), 0, std::uint64_t{1} << 30);
  std::vector<TarEntry> many{{"m", "", Kind::Directory}};
  // With the folder itself this makes 1001 entries, one more than the default limit of 1000.
  for (int i = 0; i < 1000; ++i) many.push_back({"m/" + std::to_string(i), ""});
  struct Case {
    std::string what;
    std::string archive;
    asr::UnpackLimits limits;
    std::string cause;
  };
  // The claimed 1 GiB is 1073741824 bytes, twice the default limit of 536870912. In the last case
  // each file of 600 bytes is below the limit of 1000, and only their sum of 1200 exceeds it.
  const std::vector<Case> cases = {
      {"declared size", bzip2(claims_a_gib), {}, "archive unpacks to more than 536870912 bytes"},
      {"too many entries", bzip2(make_tar(many)), {}, "archive holds more than 1000 entries"},
      {"sum of the files", bzip2(make_tar({{"m/a", noise(600)}, {"m/b", noise(600)}})), {1000, 10},
       "archive unpacks to more than 1000 bytes"},
  };
  for (const auto& c : cases) {
    auto r = extract(c.archive, c.limits);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), unpack_to()) << c.what;
    EXPECT_EQ(r.error().chain().back(), c.cause) << c.what;
    EXPECT_FALSE(fs::exists(store() / "m")) << c.what;
  }
  // The byte limit is inclusive: 500 + 500 is exactly 1000 and still passes, with two entries out
  // of the three allowed.
  auto at_limit = extract(bzip2(make_tar({{"m/a", noise(500)}, {"m/b", noise(500)}})), {1000, 3});
  EXPECT_TRUE(at_limit) << at_limit.error().full();
}

TEST_F(Extract, ABrokenUnpackingLeavesTheInstalledFolderAsItWas) {
  write_file(store() / "m" / "tokens.txt", "old tokens");
  write_file(store() / "m" / "model.int8.onnx", "old model");
  const std::string good = bzip2(make_tar({{"m/tokens.txt", "<blk> 0\n"}, {"m/model.int8.onnx", noise(40000)}}));
  // Three quarters of the stream has a valid beginning, so the failure comes while reading, after
  // the archive was recognised.
  auto r = extract(good.substr(0, good.size() * 3 / 4));
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(store() / "m" / "tokens.txt"), "old tokens");
  EXPECT_EQ(read_file(store() / "m" / "model.int8.onnx"), "old model");
  EXPECT_FALSE(fs::exists(asr::staging_dir(store(), "m")));

  // An archive without the folder installs nothing either.
  auto empty = extract(bzip2(make_tar({})));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().chain().back(), "archive holds no folder m");
  EXPECT_EQ(read_file(store() / "m" / "tokens.txt"), "old tokens");
}

TEST_F(Extract, AStagingFolderLeftBehindIsReplacedAndTheFolderSwappedWhole) {
  // Imitates a killed run. The new archive has no stale.txt, so the file would turn up in the
  // installed folder if the old staging folder were reused without being emptied.
  write_file(asr::staging_dir(store(), "m") / "m" / "model.int8.onnx", "half a model");
  write_file(asr::staging_dir(store(), "m") / "m" / "stale.txt", "stale");
  // Also absent from the archive: it would survive if new files were merged into the installed
  // folder instead of replacing it.
  write_file(store() / "m" / "old.txt", "from the previous install");
  auto r = extract(bzip2(make_tar({{"m/tokens.txt", "<blk> 0\n"}, {"m/model.int8.onnx", "onnx"}})));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_file(store() / "m" / "model.int8.onnx"), "onnx");
  EXPECT_FALSE(fs::exists(store() / "m" / "stale.txt"));
  EXPECT_FALSE(fs::exists(store() / "m" / "old.txt"));
  EXPECT_FALSE(fs::exists(asr::staging_dir(store(), "m")));
}

TEST_F(Extract, TheOwnerMayAlwaysReadAndChangeWhatIsUnpacked) {
  constexpr long t = 1'600'000'000;
  // The folder m/ro has no rights at all yet contains a file, so applying its archived mode before
  // writing m/ro/x would block an ordinary user.
  auto r = extract(bzip2(make_tar({{"m", "", Kind::Directory, t, 0555},
                                   {"m/ro", "", Kind::Directory, t, 0000},
                                   {"m/ro/x", "x", Kind::File, t, 0000},
                                   {"m/tokens.txt", "<blk> 0\n", Kind::File, t, 0444}})));
  ASSERT_TRUE(r) << r.error().full();
  const std::vector<std::pair<std::string, mode_t>> owner_rights = {
      {"m", S_IRWXU}, {"m/ro", S_IRWXU}, {"m/ro/x", S_IRUSR | S_IWUSR}, {"m/tokens.txt", S_IRUSR | S_IWUSR}};
  for (const auto& [path, rights] : owner_rights) {
    struct stat st {};
    ASSERT_EQ(::lstat((store() / path).c_str(), &st), 0) << path;
    // Only the owner's bits are compared. For example, tokens.txt is archived as 0444 and must end
    // up with 0600 in these bits, while folders need 0700 so that they can be entered and changed.
    EXPECT_EQ(st.st_mode & S_IRWXU, rights) << path << ": " << std::oct << st.st_mode;
  }
}

}  // namespace
}  // namespace qv::testing
