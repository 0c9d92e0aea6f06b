#include <array>

#include "asr/pipeline.hpp"
#include "asr/status.hpp"
#include "lib/commands.hpp"

namespace qv {

namespace {

constexpr std::array<Command, 6> kCommands{{
    {"asr_status", Runs::MainThread,
     [](const Call& call) -> Result<Json> {
       auto state = call.state();
       if (!state) return std::move(state).error();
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
       asr::stop_pipeline(*(*state)->asr->pipeline);
       return Json(nullptr);
     }},
}};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
