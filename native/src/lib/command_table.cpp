#include "apple_signin.hpp"
#include "asr/download.hpp"
#include "lib/commands.hpp"
#include "screenshot.hpp"
#include "web_auth.hpp"

namespace qv {

namespace {

const Command kCommands[] = {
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
