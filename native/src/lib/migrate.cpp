/*
 * Moves a user's data from the directory of an old identifier to that of the current one, entry by
 * entry. The environment gives the common base, and the move goes ahead only if the old directory
 * exists and the new one has no entries. Names already present in the target are left alone.
 */
#include "lib/migrate.hpp"

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "lib/log.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

// An entry that cannot be read still counts: the directory is in use.
bool has_entries(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A directory that cannot be opened, an absent one included, counts as having no entries.
  return !ec && it != fs::directory_iterator();
}

}  // namespace

std::optional<fs::path> data_base_dir(const char* home, const char* xdg_data_home) {
  // HOME is required even when XDG_DATA_HOME is set; a relative XDG_DATA_HOME falls through to the
  // default.
  if (home == nullptr || *home == '\0') return std::nullopt;
  if (xdg_data_home != nullptr && *xdg_data_home == '/') return fs::path(xdg_data_home);
  return fs::path(home) / ".local/share";
}

void migrate_data_dir(const fs::path& base, std::string_view old_id, std::string_view current_id) {
  const fs::path old_dir = base / old_id;
  const fs::path new_dir = base / current_id;
  auto logger = log::get(log::kLib);
  std::error_code ec;

  if (!fs::is_directory(old_dir, ec)) return;
  // Data under the current identifier takes precedence, which also keeps later starts from
  // repeating the move.
  if (has_entries(new_dir)) return;

  fs::create_directories(new_dir, ec);
  if (ec) {
    logger->warn("[migrate] create new dir failed: {}", ec.message());
    return;
  }

  fs::directory_iterator it(old_dir, ec);
  if (ec) {
    logger->warn("[migrate] read old dir failed: {}", ec.message());
    return;
  }

  std::size_t moved = 0;
  // increment(ec) reports a read error through ec instead of throwing.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path source = it->path();
    const fs::path target = new_dir / source.filename();
    std::error_code exists_ec;
    // A rename could replace an existing file, so the entry stays in the old directory.
    if (fs::exists(target, exists_ec)) continue;
    std::error_code rename_ec;
    fs::rename(source, target, rename_ec);
    if (rename_ec) {
      logger->warn("[migrate] rename {:?} -> {:?} failed: {}", source.string(), target.string(),
                   rename_ec.message());
      continue;
    }
    ++moved;
  }

  if (moved == 0) return;
  logger->info("[migrate] moved {} entries from {} -> {}", moved, old_id, current_id);
  fs::remove(old_dir, ec);  // succeeds only once the old directory is empty
}

void migrate_data_dir() {
  auto base = data_base_dir(std::getenv("HOME"), std::getenv("XDG_DATA_HOME"));
  if (!base) return;
  migrate_data_dir(*base, kOldIdentifier, config::kIdentifier);
}

}  // namespace qv
