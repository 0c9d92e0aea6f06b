// One-time move of an older identifier's data directory into the current one.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

// The identifier under which earlier versions kept their data.
inline constexpr const char* kOldIdentifier = "com.quorvenith.app";

// The per-user application-data base, as the shell's data directory has it: an absolute
// $XDG_DATA_HOME, else $HOME/.local/share; none without HOME (or with an empty one).
std::optional<std::filesystem::path> data_base_dir(const char* home, const char* xdg_data_home);

// Moves the entries of base/old_id into base/current_id when the latter is absent or
// empty. Failures are logged and end the move.
void migrate_data_dir(const std::filesystem::path& base, std::string_view old_id,
                      std::string_view current_id);

// Reads the environment and moves kOldIdentifier's data to the configured identifier.
void migrate_data_dir();

}  // namespace qv
