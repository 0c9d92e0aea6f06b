/*
 * Checks what run passes to its backend. A death test calls run in a child process with
 * reporting_backend, which prints the configuration and builder to stderr and exits with code 7;
 * the parent matches both the text and the code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "lib/app_state.hpp"
#include "lib/open_links.hpp"
#include "lib/run.hpp"
#include "platform/test/test_app.hpp"

namespace qv {
namespace {

// A backend that reports what `run` handed it, then ends the process as backends do.
void reporting_backend(platform::AppConfig config, platform::Builder builder) {
  platform::testing::TestApp app(config);
  if (builder.register_state) builder.register_state(app);
  const auto& main = config.windows.at(0);
  std::fprintf(stderr, "backend: %s %s %gx%g windows=%zu state=%d commands=%d setup=%d shortcut=%d links=%d\n",
               config.identifier.c_str(), main.label.c_str(), main.width, main.height, config.windows.size(),
               app.state<AppState>() != nullptr, static_cast<bool>(builder.commands),
               static_cast<bool>(builder.setup), static_cast<bool>(builder.on_shortcut),
               builder.init_scripts.size() == 1 && builder.init_scripts[0] == kOpenLinksScript);
  std::fflush(stderr);
  // _Exit skips destructors and exit handlers and need not flush streams, hence the fflush before
  // it.
  std::_Exit(7);
}

TEST(Run, HandsConfigurationAndBuilderToTheGivenBackend) {
  // The threadsafe style runs the test binary again for the child, so it inherits no threads from
  // earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run(reporting_backend), ::testing::ExitedWithCode(7),
              "backend: app\\.quorvenith\\.desktop main 720x670 windows=1 state=1 commands=1 setup=1 shortcut=1 "
              "links=1");
}

}  // namespace
}  // namespace qv
