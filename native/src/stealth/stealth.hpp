// Capture exclusion: keeps a window out of screen capture by its sharing type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/shell.hpp"

namespace qv::stealth {

inline constexpr const char* kLogTarget = "quorvenith_desktop_lib::stealth";

// Sharing types of the native window.
inline constexpr std::uint64_t kSharingNone = 0;
inline constexpr std::uint64_t kSharingReadOnly = 1;

// What the main thread applies; holds the native window until then.
struct SharingRequest {
  std::string label;
  std::shared_ptr<platform::NativeWindow> ns_window;
  std::uint64_t sharing_type = kSharingReadOnly;
  bool excluded = false;
};

// Applied at once on the main thread, otherwise posted to it.
Result<void> set_capture_excluded(platform::App& app, platform::Window& window, bool excluded);

// The command: the window by its exact label, then `set_capture_excluded`.
Result<void> set_window_capture_excluded(platform::App& app, const std::string& label, bool excluded);

// Main thread only.
void apply_sharing_type(SharingRequest request);

}  // namespace qv::stealth
