#include <array>

#include "audio/mod.hpp"
#include "lib/commands.hpp"

namespace qv {

namespace {

Result<Json> start_audio_capture(const Call& call) {
  auto state = call.state();
  if (!state) return std::move(state).error();
  auto source = call.optional_string("source");
  if (!source) return std::move(source).error();
  return unit(audio::start_audio_capture(call.app_handle(), state.value(), source.value()));
}

Result<Json> stop_audio_capture(const Call& call) {
  auto state = call.state();
  if (!state) return std::move(state).error();
  return unit(audio::stop_audio_capture(*state.value()));
}

constexpr std::array<Command, 2> kCommands{{
    {"start_audio_capture", Runs::MainThread, start_audio_capture},
    {"stop_audio_capture", Runs::MainThread, stop_audio_capture},
}};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
