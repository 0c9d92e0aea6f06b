// The GTK main thread: identity, posting closures to its event loop, and the loop's end.
#pragma once

#include <functional>

#include "util/result.hpp"

namespace qv::platform::desktop::main_thread {

// Records the calling thread as the main thread; call once, before the loop runs.
void claim();
bool is_current();

// Runs `fn` at once on the main thread, otherwise queues it on the default main context.
// Queued closures run in the order posted. Fails once the event loop has ended.
Result<void> post(std::function<void()> fn);

// After this, posting fails; queued closures are dropped unrun.
void mark_ended();

}  // namespace qv::platform::desktop::main_thread
