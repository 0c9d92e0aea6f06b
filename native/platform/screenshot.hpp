// The system's region screenshot tool, started as: PROGRAM -x -i -s -t jpg PATH.
// It writes a JPEG of the region the user selects to PATH, as a new file only the user
// can read.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qv::platform {

struct ScreenshotTool {
  std::filesystem::path program = "/usr/sbin/screencapture";
  // The per-user temporary directory the system reports; empty when it has none.
  std::filesystem::path user_temp_dir;
  // What the tool lacks to run on this system, checked before each start; empty when
  // nothing is missing. Unset when the tool needs nothing beyond its program.
  std::function<std::string()> missing;
};

}  // namespace qv::platform
