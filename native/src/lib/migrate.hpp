// One-time move of an older identifier's data directory into the current one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

// The identifier under which earlier versions kept their data.
inline constexpr const char* kOldIdentifier = "com.quorvenith.app";

// The per-user application-data base: $XDG_DATA_HOME, else $HOME/.local/share
// (the same base as the shell's data directory); none without HOME.
std::optional<std::filesystem::path> data_base_dir(const char* home, const char* xdg_data_home);

// Moves the entries of base/old_id into base/current_id when the latter is absent or
// empty. Failures are logged and end the move.
void migrate_data_dir(const std::filesystem::path& base, std::string_view old_id,
                      std::string_view current_id);

// Reads the environment and moves kOldIdentifier's data to the configured identifier.
void migrate_data_dir();

}  // namespace qv
