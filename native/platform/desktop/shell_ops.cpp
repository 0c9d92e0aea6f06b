/*
 * Runs the shell operations that a page requests by name. run_shell_op looks the name up in a
 * constant table and calls the matching handler with the application, the calling window and the
 * JSON arguments. Handlers check their arguments first, then act on the window or application, and
 * answer with a JSON value, or null when there is nothing to report. Failures travel back as Error
 * values. Most window operations act on the caller, while those built with on_target can name
 * another window.
 */
#include "platform/desktop/shell_ops.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/desktop/desktop_app_impl.hpp"
#include "platform/desktop/wayland_limits.hpp"

namespace qv::platform::desktop {

namespace {

using Op = Result<Json> (*)(DesktopApp&, DesktopWindow&, const Json&);

// Zero and negative numbers are refused along with missing or non-numeric values, so {"width": 0}
// and {"width": "800"} both give the error.
Result<double> size_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number() || it->get<double>() <= 0)
    return Error(fmt::format("`{}` must be a positive number", key));
  return it->get<double>();
}

// An empty string passes, since only presence and type are checked.
Result<std::string> string_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return Error(fmt::format("`{}` must be a string", key));
  return it->get<std::string>();
}

// The window named by "label", else the caller's own.
Result<std::shared_ptr<DesktopWindow>> target(DesktopApp& app, DesktopWindow& caller, const Json& args) {
  if (!args.contains("label")) return caller.shared_from_this();
  // A label that is present but not a string is an error, not a fallback to the caller, so a
  // malformed request cannot act on the wrong window.
  auto label = string_arg(args, "label");
  if (!label) return std::move(label).error();
  auto window = app.find_window(*label);
  if (!window) return Error(fmt::format("window '{}' not found", *label));
  return window;
}

// Turns a DesktopWindow method without arguments into a handler. The method is a template
// argument, not a captured value, so each instance is a plain function that fits Op and can sit in
// the constant table.
template <void (DesktopWindow::*Action)()>
Result<Json> on_target(DesktopApp& app, DesktopWindow& caller, const Json& args) {
  auto window = target(app, caller, args);
  if (!window) return std::move(window).error();
  ((**window).*Action)();
  return Json(nullptr);
}

// Both sizes are checked before the window is touched: {"width": 800} alone fails on `height` and
// leaves the size as it was.
Result<Json> set_size(DesktopApp&, DesktopWindow& caller, const Json& args) {
  auto width = size_arg(args, "width");
  if (!width) return std::move(width).error();
  auto height = size_arg(args, "height");
  if (!height) return std::move(height).error();
  caller.set_size_now(*width, *height);
  return Json(nullptr);
}

Result<Json> current_monitor(DesktopApp&, DesktopWindow& caller, const Json&) {
  auto monitor = caller.current_monitor();
  // Having no monitor is a valid answer, null, and not an error.
  if (!monitor) return Json(nullptr);
  const auto& work = monitor->work_area;
  return Json{{"width", monitor->width},
              {"height", monitor->height},
              {"scaleFactor", monitor->scale_factor},
              {"workArea", {{"x", work.x}, {"y", work.y}, {"width", work.width}, {"height", work.height}}}};
}

Result<Json> inner_size(DesktopApp&, DesktopWindow& caller, const Json&) {
  auto [width, height] = caller.inner_size();
  return Json{{"width", width}, {"height", height}};
}

Result<Json> set_always_on_top(DesktopApp&, DesktopWindow& caller, const Json& args) {
  auto it = args.find("alwaysOnTop");
  if (it == args.end() || !it->is_boolean()) return Error("`alwaysOnTop` must be a boolean");
  const bool on_top = it->get<bool>();
  caller.set_always_on_top_now(on_top);
  // The setting has already been handed to the window when this error is returned; it tells the
  // page that the compositor will not honour it. Turning the setting off succeeds on Wayland too.
  if (on_top && native_wayland()) return Error(kNoKeepAbove);
  return Json(nullptr);
}

Result<Json> start_dragging(DesktopApp&, DesktopWindow& caller, const Json&) {
  if (auto r = caller.start_dragging_now(); !r) return std::move(r).error();
  return Json(nullptr);
}

Result<Json> all_windows(DesktopApp& app, DesktopWindow&, const Json&) {
  // Created explicitly as an array, because a default Json is null and the page would get null
  // when there are no windows.
  Json labels = Json::array();
  for (const auto& w : app.windows()) labels.push_back(w->label());
  return labels;
}

Result<Json> open(DesktopApp& app, DesktopWindow&, const Json& args) {
  auto url = string_arg(args, "url");
  if (!url) return std::move(url).error();
  if (auto r = app.open_url(*url); !r) return std::move(r).error();
  return Json(nullptr);
}

// Listeners belong to the calling window; a "label" in the arguments has no effect here.
Result<Json> listen(DesktopApp&, DesktopWindow& caller, const Json& args) {
  auto event = string_arg(args, "event");
  if (!event) return std::move(event).error();
  caller.add_listener(*event);
  return Json(nullptr);
}

Result<Json> unlisten(DesktopApp&, DesktopWindow& caller, const Json& args) {
  auto event = string_arg(args, "event");
  if (!event) return std::move(event).error();
  caller.remove_listener(*event);
  return Json(nullptr);
}

// The array size is part of the type, so it has to grow with each added entry. The lambdas capture
// nothing, which lets them convert to Op.
constexpr std::array<std::pair<std::string_view, Op>, 15> kOps{{
    {"window:set_size", set_size},
    {"window:center", on_target<&DesktopWindow::center_now>},
    {"window:current_monitor", current_monitor},
    {"window:inner_size", inner_size},
    {"window:show", on_target<&DesktopWindow::show_now>},
    {"window:hide", on_target<&DesktopWindow::hide_now>},
    {"window:set_focus", on_target<&DesktopWindow::focus_now>},
    {"window:set_always_on_top", set_always_on_top},
    {"window:start_dragging", start_dragging},
    {"window:get_all_windows", all_windows},
    {"app:name", [](DesktopApp& app, DesktopWindow&, const Json&) -> Result<Json> { return Json(app.config().product_name); }},
    {"app:version", [](DesktopApp& app, DesktopWindow&, const Json&) -> Result<Json> { return Json(app.config().version); }},
    {"shell:open", open},
    {"event:listen", listen},
    {"event:unlisten", unlisten},
}};

}  // namespace

// The name must match exactly, including case. The scan is linear and the first match wins, so
// names in the table should stay unique.
Result<Json> run_shell_op(DesktopApp& app, DesktopWindow& caller, std::string_view op, const Json& args) {
  for (auto [name, run] : kOps)
    if (name == op) return run(app, caller, args);
  return Error(fmt::format("unknown shell operation `{}`", op));
}

}  // namespace qv::platform::desktop
