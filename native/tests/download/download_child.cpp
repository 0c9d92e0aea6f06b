// Runs one model download into DATA_DIR from the server that QV model base names, as the
// application would, so that a test can end it abruptly. With STOP_BEYOND, the process stops
// itself (SIGSTOP) at its first write that would make a file larger than that many bytes,
// so that a test can kill it at that point.
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "asr/download.hpp"
#include "lib/commands.hpp"
#include "platform/test/test_app.hpp"

namespace {

void stop_here(int) { ::raise(SIGSTOP); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s DATA_DIR [STOP_BEYOND]\n", argv[0]);
    return 2;
  }
  if (argc == 3) {
    const rlim_t bytes = std::strtoull(argv[2], nullptr, 10);
    const rlimit limit{bytes, bytes};
    struct sigaction action {};
    action.sa_handler = stop_here;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::sigaction(SIGXFSZ, &action, nullptr) != 0) return 2;
  }
  auto app = std::make_shared<qv::platform::testing::TestApp>();
  app->set_data_dir(argv[1]);
  qv::platform::Builder builder;
  builder.commands = [](qv::platform::Invocation&& inv) { return qv::dispatch_command(std::move(inv)); };
  if (!app->start(std::move(builder))) return 2;
  auto done = qv::asr::download_model_task(*app, "en");
  if (!done) std::fprintf(stderr, "%s\n", done.error().full().c_str());
  return done ? 0 : 1;
}
