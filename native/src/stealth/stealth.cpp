/*
 * Turns a window's capture exclusion on or off: the command finds the window by label, and a
 * request with its native handle goes to the main thread, which sets the sharing type and logs it.
 * Success means that the request was accepted, not that it has been applied.
 */
#include "stealth/stealth.hpp"

#include <fmt/format.h>

#include "lib/log.hpp"

namespace qv::stealth {

Result<void> set_capture_excluded(platform::App& app, platform::Window& window, bool excluded) {
  auto ns_window = window.ns_window();
  if (!ns_window) return std::move(ns_window).error();
  // Checked here because apply_sharing_type uses the pointer without a test, when no error can be
  // returned any more.
  if (!ns_window.value()) return Error("ns_window returned null");

  SharingRequest request{window.label(), std::move(ns_window.value()),
                         excluded ? kSharingNone : kSharingReadOnly, excluded};
  auto posted = app.run_on_main_thread(
      [request = std::move(request)]() mutable { apply_sharing_type(std::move(request)); });
  if (!posted) return Error(fmt::format("run_on_main_thread: {}", posted.error().message()));
  return {};
}

void apply_sharing_type(SharingRequest request) {
  request.ns_window->set_sharing_type(request.sharing_type);
  log::get(kLogTarget)->info("[stealth] window '{}' sharingType={} (excluded={})", request.label,
                             request.sharing_type, request.excluded);
}

Result<void> set_window_capture_excluded(platform::App& app, const std::string& label, bool excluded) {
  auto window = app.get_window(label);
  if (!window) return Error(fmt::format("window '{}' not found", label));
  auto r = set_capture_excluded(app, *window, excluded);
  if (!r) return Error(r.error().message());
  return {};
}

}  // namespace qv::stealth
