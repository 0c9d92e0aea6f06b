// The table of native commands and the dispatcher that runs them.
#pragma once

#include <span>
#include <string_view>

#include "lib/call.hpp"
#include "platform/shell.hpp"

namespace qv {

enum class Runs { MainThread, Task };

struct Command {
  std::string_view name;
  Runs runs;
  // Decodes its arguments, runs the body; null JSON for a body without a value.
  Result<Json> (*body)(const Call& call);
};

std::span<const Command> command_table();

// Takes a call from the shell; false when the name is not a command of ours.
bool dispatch_command(platform::Invocation&& invocation);
// The same against a given table.
bool dispatch(std::span<const Command> table, platform::Invocation&& invocation);

// Success without a value.
inline Result<Json> unit(Result<void> r) {
  if (!r) return std::move(r).error();
  return Json(nullptr);
}

}  // namespace qv
