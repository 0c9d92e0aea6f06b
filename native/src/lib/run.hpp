#pragma once

namespace qv {

// Starts the application; hands the main thread to the event loop and does not return.
[[noreturn]] void run();

}  // namespace qv
