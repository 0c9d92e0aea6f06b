/*
 * Builds the paths of the speech models under the application's data directory and examines what
 * is there. The path functions do not check that anything exists; `is_model_downloaded` and
 * `dir_size` look at the disk.
 */
#include "asr/model_store.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <set>
#include <utility>

namespace qv::asr {

namespace fs = std::filesystem;

namespace {

Result<fs::path> store_dir(platform::App& app) {
  auto dir = app.app_data_dir();
  if (!dir) return std::move(dir).error().context("resolving app_data_dir failed");
  return *dir / kStoreDir;
}

bool attributes_readable(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

// Links are never followed: what lies inside counts, and a link counts its own size. `open`
// holds the directories being listed above this one, against a mount that loops back.
std::uint64_t dir_size_inner(const fs::path& dir, const struct stat& st, std::set<std::pair<dev_t, ino_t>>& open) {
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  // A directory already open higher up adds 0, which ends the recursion. The id is erased after
  // listing, so only ancestors are blocked.
  if (!open.insert(id).second) return 0;
  std::uint64_t total = 0;
  std::error_code ec;
  // A listing error ends the loop and keeps the total so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat own {};
    // An entry may vanish between listing and `lstat`; it is skipped.
    if (::lstat(p.c_str(), &own) != 0) continue;
    total += S_ISDIR(own.st_mode) ? dir_size_inner(p, own, open) : static_cast<std::uint64_t>(own.st_size);
  }
  open.erase(id);
  return total;
}

}  // namespace

std::optional<std::string> normalize_lang(std::string_view language) {
  if (language.size() < 2) return std::nullopt;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  if (lower(language[0]) == 'e' && lower(language[1]) == 'n') return "en";
  return std::nullopt;
}

Result<fs::path> model_path(platform::App& app, std::string_view key) {
  if (key != "en") return Error(fmt::format("no local sherpa-onnx model for language: {}", key));
  auto dir = store_dir(app);
  if (!dir) return std::move(dir).error();
  return *dir / kEnModelDir;
}

Result<fs::path> silero_vad_path(platform::App& app) {
  auto dir = store_dir(app);
  if (!dir) return std::move(dir).error();
  return *dir / kVadFile;
}

bool is_model_downloaded(platform::App& app, std::string_view key) {
  auto dir = model_path(app, key);
  if (!dir) return false;
  struct stat st {};
  if (::stat(dir->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Both files are required: a folder holding only tokens.txt counts as not downloaded.
  return attributes_readable(*dir / "model.int8.onnx") && attributes_readable(*dir / "tokens.txt");
}

std::uint64_t dir_size(const fs::path& dir) {
  struct stat st {};
  // `stat` follows links, so `dir` itself may be a link to a directory, unlike the entries inside
  // it.
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  std::set<std::pair<dev_t, ino_t>> open;
  return dir_size_inner(dir, st, open);
}

}  // namespace qv::asr
