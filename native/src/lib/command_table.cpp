#include <fmt/format.h>

#include "apple_signin.hpp"
#include "asr/download.hpp"
#include "lib/commands.hpp"
#include "lib/windows.hpp"
#include "screenshot.hpp"
#include "stealth/stealth.hpp"
#include "web_auth.hpp"

namespace qv {

namespace {

Result<Json> set_window_capture_excluded(const Call& call) {
  auto label = call.string("label");
  if (!label) return std::move(label).error();
  auto excluded = call.boolean("excluded");
  if (!excluded) return std::move(excluded).error();
  auto window = call.app().get_window(*label);
  if (!window) return Error(fmt::format("window '{}' not found", *label));
  if (auto r = stealth::set_capture_excluded(call.app(), *window, *excluded); !r)
    return Error(r.error().message());
  return Json(nullptr);
}

Result<Json> open_copilot_window_command(const Call& call) { return unit(open_copilot_window(call.app())); }

Result<Json> open_stealth_test_window_command(const Call& call) {
  auto stealth_on = call.boolean("stealthOn");
  if (!stealth_on) return std::move(stealth_on).error();
  return unit(open_stealth_test_window(call.app(), *stealth_on));
}

const Command kCommands[] = {
    {"set_window_capture_excluded", Runs::MainThread, set_window_capture_excluded},
    {"open_copilot_window", Runs::Task, open_copilot_window_command},
    {"open_stealth_test_window", Runs::Task, open_stealth_test_window_command},
    {"asr_download_model", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto language = call.string("language");
       if (!language) return std::move(language).error();
       return unit(asr::download_model_task(call.app(), *language));
     }},
    {"start_web_auth_session", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto auth_url = call.string("authUrl");
       if (!auth_url) return std::move(auth_url).error();
       auto callback_scheme = call.string("callbackScheme");
       if (!callback_scheme) return std::move(callback_scheme).error();
       auto url = web_auth::start_web_auth_session(*auth_url, *callback_scheme);
       if (!url) return std::move(url).error();
       return Json(std::move(url).value());
     }},
    {"apple_sign_in", Runs::Task,
     [](const Call&) -> Result<Json> {
       auto credential = apple_signin::apple_sign_in();
       if (!credential) return std::move(credential).error();
       return apple_signin::to_json(*credential);
     }},
    {"capture_interactive_screenshot", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto shot = screenshot::capture_interactive_screenshot(call.app());
       if (!shot) return std::move(shot).error();
       return screenshot::to_json(*shot);
     }},
};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
