/*
 * Drives the posting functions against a fake shell, which can hold posted tasks until the test
 * runs them, so the test itself plays the UI thread. Delayed posts go through a real runtime timer
 * first and reach that queue only when it fires.
 */
#include "app/frame/main_queue.h"

#include <gtest/gtest.h>

#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/thread.h"

namespace vorma::app {
namespace {

using shell::testing::FakeShell;

class MainQueueTest : public ::testing::Test {
protected:
  // The handle is built from the shell and the runtime, so both are declared before it and
  // destroyed after it.
  FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
};

TEST_F(MainQueueTest, PostsFromOneThreadRunInOrder) {
  shell.queue_posts();
  std::vector<int> order;
  auto worker = NamedThread::spawn("poster", [&] {
    for (int i = 0; i < 5; ++i)
      post_to_main_queue(app, [&order, i](AppHandle&) { order.push_back(i); });
  });
  ASSERT_TRUE(worker);
  worker->join();
  EXPECT_TRUE(order.empty()) << "nothing runs before the UI thread takes it";
  shell.run_posted();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(MainQueueTest, APostAfterTheLoopEndedIsDroppedAndLogged) {
  testing::LogCapture logs;
  shell.end_loop();
  bool ran = false;
  post_ui_task(shell, [&] { ran = true; });
  EXPECT_FALSE(ran);
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message, "Main thread gone, task dropped: event loop has ended");
  EXPECT_EQ(logs.lines()[0].target, "vorma_app::main_queue");
}

TEST_F(MainQueueTest, ADelayedPostReachesTheUiThreadLater) {
  shell.queue_posts();
  std::atomic<bool> ran{false};
  post_to_main_queue_after_delay(app, [&](AppHandle&) { ran = true; });
  // The timer only posts the work, so the queue has to be run again on each round. 400 rounds of 5
  // ms allow about 2 s for a 150 ms delay.
  for (int i = 0; i < 400 && !ran; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shell.run_posted();
  }
  EXPECT_TRUE(ran);
}

TEST_F(MainQueueTest, ADelayedPostPendingAtShutdownNeverRuns) {
  shell.queue_posts();
  std::atomic<bool> ran{false};
  post_to_main_queue_after_delay(app, [&](AppHandle&) { ran = true; });
  // Comes well within the 150 ms delay. Running the queue afterwards would expose a task that was
  // posted all the same.
  runtime.shutdown();
  shell.run_posted();
  EXPECT_FALSE(ran);
}

} // namespace
} // namespace vorma::app
