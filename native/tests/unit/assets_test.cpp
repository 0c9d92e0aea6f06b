/*
 * Checks that the built front-end files are embedded completely and served correctly, and that the
 * application configuration holds its expected values. The first test walks the build directory
 * and compares it with the embedded table in both directions. Others cover the filter that keeps
 * files out, the fallback to the main page and the media types. Lookup by find_asset is exact,
 * while resolve_asset adds the fallback.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/app_config.hpp"
#include "config/asset_filter.hpp"
#include "config/assets.hpp"
#include "config/embedded.hpp"

namespace qv::config {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged for the comparison; a file that cannot be opened reads as
// empty.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Assets, EveryBuiltFileIsEmbeddedAndCompressed) {
  fs::path dist = QV_TEST_DIST_DIR;
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::string key = "/" + fs::relative(e.path(), dist).generic_string();
    if (!is_served_asset(key)) {
      EXPECT_FALSE(find_asset(key).has_value()) << key;
      continue;
    }
    ++files;
    auto asset = find_asset(key);
    ASSERT_TRUE(asset.has_value()) << key;
    // Compared with the bytes on disk, so the lookup has to return the decompressed content.
    EXPECT_EQ(asset->body, read(e.path())) << key;
  }
  // The loop finds files missing from the table; equal counts also rule out entries in the table
  // that have no file.
  EXPECT_EQ(files, embedded::kFileCount);
  for (std::size_t i = 0; i < embedded::kFileCount; ++i) {
    const auto& f = embedded::kFiles[i];
    // Small files are exempt, since compression overhead can outweigh the gain there.
    if (f.original_size > 256) {
      EXPECT_LT(f.size, f.original_size) << f.path;
    }
  }
}

TEST(Assets, SourceMapsAndBuildMetadataStayOut) {
  struct Case {
    const char* path;
    bool served;
  };
  // A part starting with a dot excludes a file at any depth, as in /assets/.hidden. For maps only
  // the ending counts, so a.mapping.js is served.
  for (const auto& c : {Case{"/index.html", true}, Case{"/assets/index-abc.js", true},
                        Case{"/assets/index-abc.js.map", false}, Case{"/.vite/manifest.json", false},
                        Case{"/assets/.hidden", false}, Case{"/assets/a.mapping.js", true}})
    EXPECT_EQ(is_served_asset(c.path), c.served) << c.path;
  // Looks at the embedded table itself, so it does not depend on the filter being applied at
  // lookup.
  bool any_map = false;
  for (std::size_t i = 0; i < embedded::kFileCount; ++i)
    any_map = any_map || std::string_view(embedded::kFiles[i].path).ends_with(".map");
  EXPECT_FALSE(any_map);
}

TEST(Assets, FallbacksServeTheMainPage) {
  auto index = find_asset("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  // None of these has a page of its own, and even the empty path gets the main page.
  for (const char* path : {"/stealth-test.html", "/", "/nothing/here", ""}) {
    auto a = resolve_asset(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->body, index->body) << path;
  }
  // Without the fallback the lookup is exact, including upper and lower case.
  EXPECT_FALSE(find_asset("/INDEX.HTML"));
}

TEST(Assets, MediaTypes) {
  EXPECT_EQ(mime_type_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/index-abc.css"), "text/css");
  // The last extension decides, so a map is JSON and not JavaScript.
  EXPECT_EQ(mime_type_for("/assets/index-abc.js.map"), "application/json");
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
}

TEST(AppConfig, IdentityWindowAndCapability) {
  auto c = build_app_config();
  EXPECT_EQ(c.product_name, "Quorvenith");
  EXPECT_EQ(c.version, "1.3.0");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& main = c.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Quorvenith");
  EXPECT_EQ(main.width, 720);
  EXPECT_EQ(main.height, 670);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.skip_taskbar);
  ASSERT_EQ(c.capabilities.size(), 1u);
  const auto& cap = c.capabilities[0];
  EXPECT_EQ(cap.identifier, "default");
  EXPECT_EQ(cap.permissions.size(), 102u);
  // Both the window label and the permission must match: "other" is refused as an unknown label,
  // "main" for permissions that were not granted.
  EXPECT_TRUE(cap.allows("copilot", "window:start_dragging"));
  EXPECT_TRUE(cap.allows("stealth-test", "shell:open"));
  EXPECT_FALSE(cap.allows("other", "window:show"));
  EXPECT_FALSE(cap.allows("main", "window:set_position"));
  EXPECT_FALSE(cap.allows("main", "global_shortcut:register"));
  // A PNG file starts with one non-text byte followed by these three letters, hence the offset of
  // 1.
  EXPECT_EQ(c.default_icon_png.substr(1, 3), "PNG");
}

}  // namespace
}  // namespace qv::config
