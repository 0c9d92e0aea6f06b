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
  Extract() { fs::create_directories(store()); }
  fs::path store() const { return tmp_.path() / "store"; }
  fs::path archive() const { return tmp_.path() / "model.tar.bz2"; }
  Result<void> extract(std::string_view bytes) {
    write_file(archive(), bytes);
    return asr::extract_tar_bz2(archive(), store());
  }
  std::string unpack_to() const { return "unpack to " + store().string(); }

  TempDir tmp_;
};

TEST_F(Extract, WritesEntriesUnderTheDestinationKeepingTimesAndReplacingFiles) {
  write_file(store() / "m" / "tokens.txt", "old tokens");
  auto r = extract(bzip2(make_tar({{"m", "", Kind::Directory},
                                   {"m/tokens.txt", "<blk> 0\n", Kind::File, 1'500'000'000},
                                   {"m/model.int8.onnx", noise(3000)}})));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_file(store() / "m" / "tokens.txt"), "<blk> 0\n");
  EXPECT_EQ(read_file(store() / "m" / "model.int8.onnx"), noise(3000));
  struct stat st {};
  ASSERT_EQ(::stat((store() / "m" / "tokens.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1'500'000'000);
}

TEST_F(Extract, EntriesThatLeaveTheDestinationFailAndWriteNothingOutside) {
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
  const std::string joined = bzip2(tar.substr(0, 1024)) + bzip2(tar.substr(1024));
  auto r = extract(joined);
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(read_file(store() / "m" / "first.txt"), "one");
  EXPECT_FALSE(fs::exists(store() / "m" / "second.txt"));
}

TEST_F(Extract, BrokenArchivesFailWithUnpackTo) {
  const std::string good = bzip2(make_tar({{"m/tokens.txt", noise(20000)}}));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not bzip2", "this is not an archive"},
      {"empty file", ""},
      {"stream cut short", good.substr(0, good.size() / 2)},
      {"corrupted block", [&] {
         std::string s = good;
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
  auto r = asr::extract_tar_bz2(tmp_.path() / "absent.tar.bz2", store());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "open " + (tmp_.path() / "absent.tar.bz2").string());
}

}  // namespace
}  // namespace qv::testing
