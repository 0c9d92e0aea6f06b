// A disk that fills during a download: a clear error, nothing installed, the disk as it was,
// and the next download that fits succeeds. The store lies on a small tmpfs where this process
// may mount one, and under a file-size limit in every case (small_disk.hpp).
#include <gtest/gtest.h>

#include <iostream>

#include "asr/extract.hpp"
#include "download_rig.hpp"
#include "small_disk.hpp"

namespace qv::testing {
namespace {

constexpr std::uint64_t kDiskBytes = 256 << 10;

// The model file is larger than the disk; its archive is tiny.
std::string archive_beyond_the_disk_when_unpacked() {
  return bzip2(make_tar({{kModel, "", TarEntry::Kind::Directory},
                         {kModel + "/model.int8.onnx", pattern(768 << 10)},
                         {kModel + "/extra.bin", pattern(128 << 10)},
                         {kModel + "/tokens.txt", "<blk> 0\n"}}));
}

// The archive itself is larger than the disk.
std::string archive_beyond_the_disk() { return model_archive(noise(512 << 10)); }

struct Row {
  std::string what;
  std::string archive;
  bool while_unpacking;
};

TEST(DiskFull, EveryRowEndsInAClearErrorWithNothingInstalledAndTheDiskAsItWas) {
  if (!why_not_tmpfs().empty()) std::cout << "[ NOTE     ] no tmpfs here (" << why_not_tmpfs() << ")\n";
  const std::string unpacked = archive_beyond_the_disk_when_unpacked();
  const std::string downloaded = archive_beyond_the_disk();
  const std::vector<Row> rows = {
      {"disk fills while the archive unpacks", unpacked, true},
      {"disk fills while the archive downloads", downloaded, false},
  };
  for (const FullBy by : disk_fillers()) {
    for (const Row& row : rows) {
      Rig rig;
      SmallDisk disk(rig.data(), kDiskBytes, by);
      const std::string what = row.what + " (" + disk.name() + ")";
      // The voice-activity model is there already: the disk holds what a user had before.
      write_file(rig.vad_file(), kVadBytes);
      const auto free_before = disk.free_bytes();
      rig.server_.route(kArchivePath, Route{.body = row.archive});

      Answer answer;
      {
        auto filling = disk.filling();
        answer = rig.download();
      }
      // The command answers the outermost message; the event and the log carry the causes.
      const std::string outer = row.while_unpacking ? "unpack to " + rig.store().string() : "write tarball";
      EXPECT_EQ(error_text(answer), outer) << what;
      const auto events = rig.events();
      ASSERT_FALSE(events.empty()) << what;
      EXPECT_EQ(events.back()["stage"], "error") << what;
      const std::string message = events.back()["message"].is_string() ? events.back()["message"].get<std::string>() : "";
      const std::string cause = row.while_unpacking ? "write " + kModel + "/model.int8.onnx: Write failed: " : "";
      EXPECT_EQ(message, outer + ": " + cause + disk.full_error()) << what;

      EXPECT_FALSE(rig.installed()) << what;
      EXPECT_EQ(names_in(rig.store()), std::vector<std::string>{"silero_vad.onnx"}) << what;
      EXPECT_EQ(disk.free_bytes(), free_before) << what << ": the disk is as it was";

      // The next download that fits succeeds.
      rig.server_.route(kArchivePath, Route{.body = model_archive()});
      {
        auto filling = disk.filling();
        answer = rig.download();
      }
      ASSERT_TRUE(answer.ok) << what << ": " << answer.json;
      EXPECT_TRUE(rig.installed()) << what;
      EXPECT_TRUE(read_file(rig.store() / kModel / "model.int8.onnx") == "onnx bytes") << what;
      EXPECT_EQ(names_in(rig.store()), (std::vector<std::string>{kModel, "silero_vad.onnx"})) << what;
    }
  }
}

TEST(DiskFull, AFailedWriteFailsTheUnpackingAndKeepsTheInstalledFolder) {
  const std::string model = pattern(768 << 10);
  const std::string archive_bytes =
      bzip2(make_tar({{"m/model.int8.onnx", model}, {"m/extra.bin", pattern(128 << 10)}, {"m/tokens.txt", "t"}}));
  for (const FullBy by : disk_fillers()) {
    TempDir tmp;
    const fs::path store = tmp.path() / "store";
    const fs::path archive = tmp.path() / "model.tar.bz2";
    write_file(archive, archive_bytes);
    SmallDisk disk(store, kDiskBytes, by);
    write_file(store / "m" / "model.int8.onnx", "installed model");
    write_file(store / "m" / "tokens.txt", "installed tokens");
    const auto free_before = disk.free_bytes();

    Result<void> r;
    {
      auto filling = disk.filling();
      r = asr::extract_tar_bz2(archive, store, "m");
    }
    ASSERT_FALSE(r) << disk.name();
    EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"unpack to " + store.string(), "write m/model.int8.onnx",
                                                             "Write failed: " + disk.full_error()}))
        << disk.name();
    EXPECT_TRUE(read_file(store / "m" / "model.int8.onnx") == "installed model") << disk.name();
    EXPECT_EQ(names_in(store), std::vector<std::string>{"m"}) << disk.name();
    EXPECT_EQ(disk.free_bytes(), free_before) << disk.name();
  }
}

}  // namespace
}  // namespace qv::testing
