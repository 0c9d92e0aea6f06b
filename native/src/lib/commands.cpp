#include "lib/commands.hpp"

#include <exception>
#include <memory>

#include <fmt/format.h>

#include "platform/waiting.hpp"

namespace qv {

namespace {

const Command* find_command(std::span<const Command> table, std::string_view name) {
  for (const auto& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

void answer(platform::Invocation& inv, const Command& command) {
  Call call(inv);
  auto result = command.body(call);
  if (result)
    inv.responder.resolve(result.value().dump());
  else
    inv.responder.reject(Json(result.error().message()));
}

// A task has no caller to unwind into: a throwing body answers its message, as the
// bridge does for bodies on the main thread.
void answer_in_task(platform::Invocation& inv, const Command& command) {
  try {
    answer(inv, command);
  } catch (const std::exception& e) {
    inv.responder.reject(Json(e.what()));
  } catch (...) {
    inv.responder.reject(Json(fmt::format("command {} failed", inv.name)));
  }
}

}  // namespace

bool dispatch_command(platform::Invocation&& invocation) {
  return dispatch(command_table(), std::move(invocation));
}

bool dispatch(std::span<const Command> table, platform::Invocation&& invocation) {
  const Command* command = find_command(table, invocation.name);
  if (command == nullptr) return false;
  if (command->runs == Runs::MainThread) {
    answer(invocation, *command);
    return true;
  }
  auto app = invocation.app;
  auto owned = std::make_shared<platform::Invocation>(std::move(invocation));
  app->spawn([owned, command] {
    // Task commands wait (for a window, a person, a child process, a transfer): the
    // runtime lends their worker's place to other tasks meanwhile.
    platform::WaitScope waiting;
    answer_in_task(*owned, *command);
  });
  return true;
}

}  // namespace qv
