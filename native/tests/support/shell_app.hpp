// A test application with the "main" window of the built-in configuration.
#pragma once

#include <memory>

#include "config/app_config.hpp"
#include "lib/commands.hpp"
#include "lib/setup.hpp"
#include "platform/test/test_app.hpp"

namespace qv::testing {

inline platform::AppConfig main_only_config() {
  platform::AppConfig config;
  config.product_name = config::kProductName;
  config.version = config::kVersion;
  config.identifier = config::kIdentifier;
  platform::WindowConfig main;
  main.label = "main";
  main.width = 720;
  main.height = 670;
  main.center = true;
  config.windows.push_back(main);
  return config;
}

// The builder's shortcut handler and dispatcher, with the given set-up step.
inline platform::Builder shell_builder(std::function<Result<void>(platform::App&)> setup = nullptr) {
  platform::Builder b;
  b.on_shortcut = on_screenshot_shortcut;
  b.commands = dispatch_command;
  b.setup = std::move(setup);
  return b;
}

inline std::shared_ptr<platform::testing::TestApp> started_app(
    std::function<Result<void>(platform::App&)> setup = nullptr) {
  auto app = std::make_shared<platform::testing::TestApp>(main_only_config());
  auto started = app->start(shell_builder(std::move(setup)));
  if (!started) throw std::runtime_error(started.error().full());
  return app;
}

}  // namespace qv::testing
