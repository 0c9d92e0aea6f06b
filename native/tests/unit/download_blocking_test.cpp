/*
 * Checks that run_blocking runs a job on another thread, returns its value and turns an exception
 * into an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "asr/blocking.hpp"
#include "platform/test/test_app.hpp"

namespace qv::asr {
namespace {

TEST(RunBlocking, AnswersTheJobsValueFromAnotherThread) {
  auto app = std::make_shared<platform::testing::TestApp>();
  const auto caller = std::this_thread::get_id();
  auto r = run_blocking(*app, [&] { return std::this_thread::get_id() != caller; });
  ASSERT_TRUE(r);
  EXPECT_TRUE(*r);
}

TEST(RunBlocking, AThrowingJobBecomesTheJoinError) {
  auto app = std::make_shared<platform::testing::TestApp>();
  // The return type is spelled out because a body that only throws would deduce void.
  auto r = run_blocking(*app, []() -> Result<void> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "blocking job failed: boom");
}

}  // namespace
}  // namespace qv::asr
