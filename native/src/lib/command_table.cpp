/*
 * Binds each command name to a small function that decodes the arguments from a Call, runs the
 * matching subsystem function and turns the outcome into JSON. The dispatcher looks an entry up by
 * name, then runs its body inline or in a spawned task as its Runs value says. Errors travel back
 * as a failed Result, which the dispatcher answers as a rejection. The application state is
 * fetched per call, so a body that needs it fails cleanly when it cannot be had.
 */
#include "apple_signin.hpp"
#include "asr/download.hpp"
#include "asr/pipeline.hpp"
#include "asr/status.hpp"
#include "audio/mod.hpp"
#include "lib/commands.hpp"
#include "lib/windows.hpp"
#include "screenshot.hpp"
#include "stealth/stealth.hpp"
#include "web_auth.hpp"

namespace qv {

namespace {

// The lookup takes the first entry whose name matches, so names must be unique. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer in Command. A
// MainThread body runs before dispatch returns, so work that waits belongs under Runs::Task.
const Command kCommands[] = {
    {"set_window_capture_excluded", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto label = call.string("label");
       // Arguments are decoded one at a time and the first failure returns at once, so nothing has
       // been changed when a call is rejected for a bad argument.
       if (!label) return std::move(label).error();
       auto excluded = call.boolean("excluded");
       if (!excluded) return std::move(excluded).error();
       return unit(stealth::set_window_capture_excluded(call.app(), *label, *excluded));
     }},
    {"open_copilot_window", Runs::Task,
     [](const Call& call) -> Result<Json> { return unit(open_copilot_window(call.app())); }},
    {"open_stealth_test_window", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto stealth_on = call.boolean("stealthOn");
       if (!stealth_on) return std::move(stealth_on).error();
       // Runs as a task because the opened test pauses for 1500 ms between showing the window and
       // setting its capture state.
       return unit(open_stealth_test_window(call.app(), *stealth_on));
     }},
    {"start_audio_capture", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       auto source = call.optional_string("source");
       // This catches a decoding error only; the inner value is handed on as it is.
       if (!source) return std::move(source).error();
       return unit(audio::start_audio_capture(call.app_handle(), state.value(), source.value()));
     }},
    {"stop_audio_capture", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       return unit(audio::stop_audio_capture(*state.value()));
     }},
    {"asr_status", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       // The first star unwraps the Result, the arrow goes through the state pointer, and the
       // outer star passes the asr object itself by reference.
       return asr::to_json(asr::asr_status(call.app(), *(*state)->asr));
     }},
    {"asr_capability_check", Runs::MainThread,
     [](const Call& call) -> Result<Json> { return asr::to_json(asr::check_asr_capability(call.app())); }},
    {"asr_set_mode", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       auto mode = call.one_of("mode", {"auto", "local", "cloud"});
       if (!mode) return std::move(mode).error();
       // The result of parse_mode is dereferenced unchecked, relying on one_of having let through
       // only "auto", "local" or "cloud". A name added to that list must also be known to
       // parse_mode.
       asr::asr_set_mode(*(*state)->asr, *asr::parse_mode(*mode));
       return Json(nullptr);
     }},
    {"asr_select_path", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       auto language = call.string("language");
       if (!language) return std::move(language).error();
       return Json(asr::asr_select_path(call.app(), *(*state)->asr, *language));
     }},
    {"asr_download_model", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto language = call.string("language");
       if (!language) return std::move(language).error();
       return unit(asr::download_model_task(call.app(), *language));
     }},
    {"asr_pipeline_start", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       auto language = call.string("language");
       if (!language) return std::move(language).error();
       return unit(asr::asr_pipeline_start(call.app_handle(), *(*state)->asr, *language));
     }},
    {"asr_pipeline_stop", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
       // No outcome is taken from stop_pipeline, so once the state is found this answers null.
       asr::stop_pipeline(*(*state)->asr->pipeline);
       return Json(nullptr);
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

// The array has static storage, so the Command pointer that dispatch captures in a spawned task
// stays valid after the call returns.
std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
