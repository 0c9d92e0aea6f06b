#include <array>

#include "asr/download.hpp"
#include "lib/commands.hpp"

namespace qv {

namespace {

constexpr std::array<Command, 1> kCommands{{
    {"asr_download_model", Runs::Task,
     [](const Call& call) -> Result<Json> {
       auto language = call.string("language");
       if (!language) return std::move(language).error();
       return unit(asr::download_model_task(call.app(), *language));
     }},
}};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
