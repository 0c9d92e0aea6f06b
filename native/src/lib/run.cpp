/*
 * Starts the process: logging first, then the callbacks the shell will call, then the
 * configuration, and finally the backend that takes over the main thread. The configuration is
 * built on a short-lived thread, and control comes back only after that thread has been joined.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "config/app_config.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/log.hpp"
#include "lib/open_links.hpp"
#include "lib/setup.hpp"

namespace qv {

namespace {

struct ConfigJob {
  std::optional<platform::AppConfig> config;
};

// An exception leaving a thread's start function would terminate the process, so failure is
// signalled by leaving config empty.
void* build_config(void* arg) {
  try {
    static_cast<ConfigJob*>(arg)->config = config::build_app_config();
  } catch (const std::exception&) {
    // Reported by the caller: the job holds no configuration.
  }
  return nullptr;
}

// The configuration is built on a thread with an 8 MiB stack.
platform::AppConfig build_config_on_large_stack() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // 8u << 20 is 8,388,608 bytes.
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // pthread_create returns its error code rather than setting errno.
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::abort();
  }
  // The job lives on this stack, so it may be read or released only after the join.
  pthread_join(thread, nullptr);
  if (!job.config) {
    std::fprintf(stderr, "creating the built-in configuration failed\n");
    std::exit(101);
  }
  return std::move(*job.config);
}

}  // namespace

void run(Backend backend) {
  log::install_from_env();

  platform::Builder builder;
  builder.init_scripts.emplace_back(kOpenLinksScript);
  builder.on_shortcut = on_screenshot_shortcut;
  builder.register_state = [](platform::App& app) { app.manage(std::make_shared<AppState>()); };
  builder.commands = dispatch_command;
  builder.setup = setup_app;

  backend(build_config_on_large_stack(), std::move(builder));
  std::abort();  // a backend ends the process itself
}

}  // namespace qv
