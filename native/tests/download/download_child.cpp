// Runs one model download into DATA_DIR from the server that QV model base names, as the
// application would, so that a test can end it abruptly.
#include <cstdio>

#include "asr/download.hpp"
#include "lib/commands.hpp"
#include "platform/test/test_app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DATA_DIR\n", argv[0]);
    return 2;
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
