#include "app/frame/runtime.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

namespace vorma::app {
namespace {

TEST(Runtime, RunsTasksBlockingWorkAndTimers) {
  Runtime runtime(2, 2);
  std::promise<void> task, blocking, timer;
  runtime.spawn([&] { task.set_value(); });
  runtime.spawn_blocking([&] { blocking.set_value(); });
  runtime.run_after(std::chrono::milliseconds(1), [&] { timer.set_value(); });
  for (auto* p : {&task, &blocking, &timer})
    EXPECT_EQ(p->get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Runtime, AThrowingTaskDoesNotStopTheWorkers) {
  Runtime runtime(1, 1);
  runtime.spawn([] { throw std::runtime_error("task failed"); });
  std::promise<void> after;
  runtime.spawn([&] { after.set_value(); });
  EXPECT_EQ(after.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Runtime, ShutdownJoinsAndRefusesNewWork) {
  Runtime runtime(2, 1);
  runtime.shutdown();
  bool ran = false;
  runtime.spawn([&] { ran = true; });
  runtime.shutdown();
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace vorma::app
