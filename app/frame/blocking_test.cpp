#include "app/frame/blocking.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/shell/testing/fake_shell.h"

namespace vorma::app {
namespace {

class BlockingJobs : public ::testing::Test {
protected:
  BlockingJobs() : runtime_(1, 1), app_(shell_, runtime_) {}
  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
};

TEST_F(BlockingJobs, AThrowingJobIsAnErrorAndAJobAfterTheEndRunsOnItsCaller) {
  auto thrown = run_blocking<int>(app_, []() -> Result<int> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().message, "Task join error: boom");

  runtime_.shutdown(); // from now on jobs run on their caller, never dropped
  auto inline_run = run_blocking<int>(app_, [] { return Result<int>(1); });
  ASSERT_TRUE(inline_run) << inline_run.error().message;
  EXPECT_EQ(*inline_run, 1);
}

} // namespace
} // namespace vorma::app
