// The system's region screenshot tool, started as: PROGRAM -x -i -s -t jpg PATH.
// It writes a JPEG of the region the user selects to PATH.
#pragma once

#include <filesystem>

namespace qv::platform {

struct ScreenshotTool {
  std::filesystem::path program = "/usr/sbin/screencapture";
  // The per-user temporary directory the system reports; empty when it has none.
  std::filesystem::path user_temp_dir;
};

}  // namespace qv::platform
