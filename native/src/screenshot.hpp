// The interactive screenshot command: the user selects a region with the system tool,
// the command answers the image as base64.
#pragma once

#include <filesystem>
#include <string>

#include "platform/screenshot.hpp"
#include "platform/shell.hpp"
#include "util/result.hpp"

namespace qv::screenshot {

struct ScreenshotResult {
  std::string data_b64;
  std::string mime_type;
  std::string filename;
};

// Keys in field order.
platform::Json to_json(const ScreenshotResult& result);

// TMPDIR when set, else the per-user directory when the system has one, else /tmp.
std::filesystem::path temp_dir(const char* tmpdir_env, const std::filesystem::path& user_temp_dir);

// Runs the tool with a path in a new folder that only the user can write, reads the tool's file
// from there and removes the folder; blocks while the user selects.
Result<ScreenshotResult> capture_interactive_screenshot_macos(const platform::ScreenshotTool& tool);

// "capture_interactive_screenshot": runs the capture on the blocking pool and waits for it.
Result<ScreenshotResult> capture_interactive_screenshot(platform::App& app);

}  // namespace qv::screenshot
