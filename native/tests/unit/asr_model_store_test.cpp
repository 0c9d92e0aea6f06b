/*
 * Covers where model files are expected, when a model counts as downloaded and how its size on
 * disk is measured. A language tag is first normalized to a key, and the path and download checks
 * accept only that key. Each download case arranges files below a temporary data directory and
 * then asks. The size test builds a tree full of symbolic links, where following one would loop or
 * leave the tree.
 */
#include <gtest/gtest.h>

#include <functional>

#include "asr/model_store.hpp"
#include "unit/asr_test_support.hpp"

namespace qv::asr {
namespace {

namespace fs = std::filesystem;
using testing::AsrHarness;
using testing::TempDir;
using testing::write_file;

TEST(AsrModelStore, NormalizeLangKeepsOnlyEnglish) {
  // A leading "en" in either case is enough, so "english" and "En_gb" both give "en", while the
  // single letter "e" gives nothing.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"en", "en"},      {"EN", "en"}, {"en-US", "en"}, {"En_gb", "en"}, {"english", "en"},
      {"e", std::nullopt}, {"", std::nullopt}, {"fr-FR", std::nullopt}, {"\xC3\x89n", std::nullopt},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(normalize_lang(text), key) << text;
}

TEST(AsrModelStore, PathsAndTheirErrors) {
  AsrHarness h;
  EXPECT_EQ(model_path(*h.app, "en").value(), h.model_dir());
  EXPECT_EQ(silero_vad_path(*h.app).value(), h.store() / "silero_vad.onnx");
  EXPECT_FALSE(fs::exists(h.store())) << "nothing is created";

  // Paths take the normalized key only; an upper-case tag fails here although normalize_lang would
  // accept it.
  auto upper = model_path(*h.app, "EN");
  ASSERT_FALSE(upper.ok());
  EXPECT_EQ(upper.error().message(), "no local sherpa-onnx model for language: EN");

  h.app->fail_data_dir("no home");
  for (auto r : {model_path(*h.app, "en"), silero_vad_path(*h.app)}) {
    ASSERT_FALSE(r.ok());
    // The message is the outermost context, and the last entry of the chain is the original cause.
    EXPECT_EQ(r.error().message(), "resolving app_data_dir failed");
    EXPECT_EQ(r.error().chain().back(), "no home");
  }
}

TEST(AsrModelStore, DownloadedNeedsADirectoryWithBothFiles) {
  struct Case {
    const char* name;
    std::function<void(const AsrHarness&)> arrange;
    bool downloaded;
  };
  const Case cases[] = {
      {"nothing", [](const AsrHarness&) {}, false},
      {"both files", [](const AsrHarness& h) {
         write_file(h.model_dir() / "model.int8.onnx", "m");
         write_file(h.model_dir() / "tokens.txt", "t");
       }, true},
      {"tokens missing", [](const AsrHarness& h) { write_file(h.model_dir() / "model.int8.onnx", "m"); }, false},
      {"model directory is a file", [](const AsrHarness& h) { write_file(h.model_dir(), "x"); }, false},
      {"model directory is a link to one", [](const AsrHarness& h) {
         write_file(h.tmp.path() / "real" / "model.int8.onnx", "m");
         write_file(h.tmp.path() / "real" / "tokens.txt", "t");
         // The store has to exist before a link can be created in it; write_file made only the
         // "real" directory.
         fs::create_directories(h.store());
         fs::create_directory_symlink(h.tmp.path() / "real", h.model_dir());
       }, true},
      {"model file is a dangling link", [](const AsrHarness& h) {
         write_file(h.model_dir() / "tokens.txt", "t");
         fs::create_symlink(h.tmp.path() / "gone", h.model_dir() / "model.int8.onnx");
       }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AsrHarness h;
    c.arrange(h);
    EXPECT_EQ(is_model_downloaded(*h.app, "en"), c.downloaded);
    // Holds even in the rows with both files present, because the key is not normalized here.
    EXPECT_FALSE(is_model_downloaded(*h.app, "EN"));
  }
}

TEST(AsrModelStore, DirSizeCountsOnlyWhatLiesInside) {
  TempDir t;
  const auto root = t.path() / "model";
  write_file(root / "a", std::string(100, 'a'));
  write_file(root / "sub" / "b", std::string(20, 'b'));
  // These 7 bytes would show up in the total if the link "out" were followed.
  write_file(t.path() / "outside" / "c", std::string(7, 'c'));
  // Every link counts its own size, the length of its target.
  const std::vector<std::pair<fs::path, fs::path>> links = {
      {root / "link-to-a", root / "a"},
      {root / "out", t.path() / "outside"},
      {root / "everything", "/"},
      {root / "sub" / "loop", root},
      {root / "sub" / "maze1", root / "sub"},
      {root / "sub" / "maze2", root / "sub" / "maze1"},
  };
  std::uint64_t link_sizes = 0;
  for (const auto& [link, target] : links) {
    fs::create_symlink(target, link);
    link_sizes += target.string().size();
  }

  EXPECT_EQ(dir_size(root), 100u + 20u + link_sizes);
  // The starting path itself is resolved, maze2 to maze1 to sub, but links found inside are not.
  // That leaves b with 20 bytes plus loop, maze1 and maze2, so the three links directly under root
  // are subtracted; the 1 is the length of "/".
  EXPECT_EQ(dir_size(root / "sub" / "maze2"), 20u + link_sizes - (root / "a").string().size() -
                                                  (t.path() / "outside").string().size() - 1u);
  EXPECT_EQ(dir_size(t.path() / "missing"), 0u);
  // A starting path that is a file, not a directory, gives 0 rather than its 100 bytes.
  EXPECT_EQ(dir_size(root / "a"), 0u);
}

}  // namespace
}  // namespace qv::asr
