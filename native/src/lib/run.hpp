#pragma once

#include "platform/shell.hpp"

namespace qv {

// A shell backend: builds the application from the configuration and the builder, runs its
// event loop and ends the process.
using Backend = void (*)(platform::AppConfig config, platform::Builder builder);

// Starts the application on `backend`; hands the main thread to its event loop and does not return.
[[noreturn]] void run(Backend backend);

}  // namespace qv
