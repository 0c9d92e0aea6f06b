/*
 * Checks how processor count, memory, mounted volumes and AVX2 support become a capability verdict
 * with a list of reasons. Each table row builds a new harness, overwrites the fake system figures
 * and then asks for the verdict, so no row sees another's settings. One table varies the figures,
 * another varies only which volume holds the data directory. The last test sends the same question
 * through the command dispatcher to pin the JSON answer.
 */
#include <gtest/gtest.h>

#include <functional>

#include "asr/status.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr {
namespace {

using platform::Volume;
using testing::AsrHarness;

// Rows subtract a single byte from multiples of this to reach the rounding edges.
constexpr std::uint64_t GiB = 1ull << 30;

struct FiguresCase {
  const char* name;
  long processors;
  std::uint64_t memory;
  std::uint64_t root_free;
  bool avx2;
  // The expected figures are those reported, after a failed processor query has become 1 and sizes
  // have been cut to whole GiB.
  std::uint32_t cores;
  std::uint64_t ram_gb;
  // Compared as a whole vector, so order counts: cores, RAM, disk, AVX2.
  std::vector<std::string> reasons;
};

TEST(AsrCapability, ThresholdsAndReasonsInOrder) {
  const FiguresCase cases[] = {
      {"exactly the minimum is capable", 4, 8 * GiB, 2 * GiB, true, 4, 8, {}},
      {"two cores", 2, 16 * GiB, 100 * GiB, true, 2, 16, {"CPU cores 2 < required 4"}},
      {"everything short",
       3,
       4 * GiB,
       1 * GiB,
       false,
       3,
       4,
       {"CPU cores 3 < required 4", "RAM 4GB < required 8GB", "Free disk 1GB < required 2GB", "CPU lacks AVX2"}},
      {"failed processor query counts one", -1, 16 * GiB, 100 * GiB, true, 1, 16, {"CPU cores 1 < required 4"}},
      {"memory rounds down", 8, 8 * GiB - 1, 100 * GiB, true, 8, 7, {"RAM 7GB < required 8GB"}},
      {"disk rounds down", 8, 16 * GiB, 2 * GiB - 1, true, 8, 16, {"Free disk 1GB < required 2GB"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsrHarness h;
    h.system->processors = c.processors;
    h.system->memory = c.memory;
    // The only volume is the root, which holds the temporary data directory, so its free space
    // becomes the disk figure.
    h.system->mounted = {{"/", c.root_free}};
    h.system->avx2 = c.avx2;
    auto cap = check_asr_capability(*h.app);
    EXPECT_EQ(cap.logical_cores, c.cores);
    EXPECT_EQ(cap.total_ram_gb, c.ram_gb);
    EXPECT_EQ(cap.reasons, c.reasons);
    EXPECT_EQ(cap.capable, c.reasons.empty());
  }
}

struct VolumeCase {
  const char* name;
  // A function, because the data directory has a random name that is known only once the harness
  // exists.
  std::function<std::vector<Volume>(const std::string& data)> volumes;
  std::uint64_t free_gb;
};

TEST(AsrCapability, FreeDiskComesFromTheLongestMountHoldingTheDataDirectory) {
  const VolumeCase cases[] = {
      {"a longer mount wins", [](const std::string& d) {
         // Cutting at the last slash turns <tmp>/data into <tmp>, a real parent that is longer
         // than "/", so 50 is expected.
         return std::vector<Volume>{{"/", 3 * GiB}, {d.substr(0, d.rfind('/')), 50 * GiB}};
       }, 50},
      {"listed order does not matter", [](const std::string& d) {
         return std::vector<Volume>{{d, 7 * GiB}, {"/", 3 * GiB}};
       }, 7},
      {"a byte prefix that is not a whole component does not match", [](const std::string& d) {
         // Dropping the last character gives <tmp>/dat, a textual prefix of <tmp>/data but not one
         // of its parents, so the root's 3 counts.
         return std::vector<Volume>{{"/", 3 * GiB}, {d.substr(0, d.size() - 1), 50 * GiB}};
       }, 3},
      {"a trailing slash still matches", [](const std::string& d) {
         return std::vector<Volume>{{"/", 3 * GiB}, {d + "/", 9 * GiB}};
       }, 9},
      {"on equal length the first listed stays", [](const std::string& d) {
         return std::vector<Volume>{{d, 5 * GiB}, {d, 6 * GiB}};
       }, 5},
      {"no matching volume gives 0", [](const std::string&) {
         return std::vector<Volume>{{"/nonexistent-mount", 50 * GiB}};
       }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsrHarness h;
    h.system->mounted = c.volumes(h.data_dir().string());
    EXPECT_EQ(check_asr_capability(*h.app).free_disk_gb, c.free_gb);
  }
}

TEST(AsrCapability, UnresolvableDataDirectoryReportsNoDisk) {
  AsrHarness h;
  // The other fake figures stay sufficient, which leaves the disk as the single reason.
  h.app->fail_data_dir("no home");
  auto cap = check_asr_capability(*h.app);
  EXPECT_EQ(cap.free_disk_gb, 0u);
  EXPECT_EQ(cap.reasons, std::vector<std::string>{"Free disk 0GB < required 2GB"});
  EXPECT_FALSE(cap.capable);
}

TEST(AsrCapability, CommandAnswersTheRecordInFieldOrder) {
  AsrHarness h;
  h.system->processors = 2;
  auto answer = h.invoke("asr_capability_check");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compared as text rather than parsed, so a change in field order fails here.
  EXPECT_EQ(answer.json,
            R"({"capable":false,"logical_cores":2,"total_ram_gb":16,"free_disk_gb":100,"os":"linux",)"
            R"("arch":"x86_64","reasons":["CPU cores 2 < required 4"]})");
}

}  // namespace
}  // namespace qv::asr
