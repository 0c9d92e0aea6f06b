// An application with the dispatcher and scripted sign-in services, for the sign-in tests.
#pragma once

#include <gtest/gtest.h>

#include <future>

#include "lib/commands.hpp"
#include "platform/test/fake_auth.hpp"
#include "platform/test/test_app.hpp"

namespace qv::testing {

class AuthFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::install_auth_services(fake);
    platform::Builder builder;
    builder.commands = dispatch_command;
    ASSERT_TRUE(app->start(std::move(builder)).ok());
  }
  void TearDown() override { platform::install_auth_services(nullptr); }

  // Calls a command off the test thread; the handler starts its work on the main queue.
  std::future<platform::testing::Answer> call(std::string name, Json args) {
    return std::async(std::launch::async,
                      [this, name = std::move(name), args = std::move(args)] { return app->invoke(name, args); });
  }

  std::shared_ptr<platform::testing::FakeAuthServices> fake =
      std::make_shared<platform::testing::FakeAuthServices>();
  std::shared_ptr<platform::testing::TestApp> app = std::make_shared<platform::testing::TestApp>();
};

}  // namespace qv::testing
