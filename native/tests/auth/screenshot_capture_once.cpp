// One screenshot through the command, in a process of its own, with the selector the desktop
// backend installs (beside this executable): for a test that ends this process as the selector
// starts. Prints the answer; exits 0 when it is an image.
#include <cstdio>
#include <memory>

#include "lib/commands.hpp"
#include "platform/desktop/auth_services.hpp"
#include "platform/test/test_app.hpp"

int main() {
  auto app = std::make_shared<qv::platform::testing::TestApp>();
  qv::platform::Builder builder;
  builder.commands = qv::dispatch_command;
  if (!app->start(std::move(builder)).ok()) return 2;
  qv::platform::desktop::install_sign_in_services(*app);
  const auto answer = app->invoke("capture_interactive_screenshot", qv::Json::object());
  std::printf("%s\n", answer.json.c_str());
  qv::platform::install_auth_services(nullptr);
  return answer.ok ? 0 : 1;
}
