#include <array>

#include "lib/commands.hpp"

namespace qv {

namespace {

constexpr std::array<Command, 0> kCommands{{
}};

}  // namespace

std::span<const Command> command_table() { return kCommands; }

}  // namespace qv
