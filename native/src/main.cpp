/*
 * Passes the desktop run_app to qv::run; the exit status is 0 once that returns.
 */
#include "lib/run.hpp"
#include "platform/desktop/desktop_app.hpp"

int main() { qv::run(qv::platform::desktop::run_app); }
