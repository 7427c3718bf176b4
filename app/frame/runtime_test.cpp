#include "app/frame/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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

TEST(Runtime, ShutdownWaitsForATaskAlreadyRunning) {
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "on the blocking pool" : "on a worker");
    Runtime runtime(1, 1);
    std::mutex mutex;
    std::condition_variable changed;
    bool shutdown_returned = false;
    bool finished = false;
    std::promise<void> started;
    auto task = [&] {
      started.set_value();
      // Holds on until shutdown returns or a while has passed: a shutdown
      // that waits returns only after this task has ended.
      std::unique_lock lock(mutex);
      changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return shutdown_returned; });
      finished = !shutdown_returned;
    };
    if (blocking)
      runtime.spawn_blocking(task);
    else
      runtime.spawn(task);
    started.get_future().wait();
    runtime.shutdown();
    std::lock_guard lock(mutex);
    shutdown_returned = true;
    changed.notify_all();
    EXPECT_TRUE(finished);
  }
}

TEST(Runtime, BlockingWorkRefusedAtShutdownStillAnswersItsWaiter) {
  Runtime runtime(1, 1);
  runtime.shutdown();
  std::promise<int> answer;
  auto outcome = answer.get_future();
  runtime.spawn_blocking([&] { answer.set_value(7); });
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the refused work vanished instead of running on the caller";
  EXPECT_EQ(outcome.get(), 7);
}

// Started where the caller holds a lock the work takes: the work never runs
// on the caller, and once shutdown has begun it is refused, not run there.
TEST(Runtime, TriedBlockingWorkRunsOnThePoolOrIsRefusedNeverOnTheCaller) {
  Runtime runtime(1, 1);
  std::promise<std::thread::id> ran_on;
  EXPECT_TRUE(runtime.try_spawn_blocking([&] { ran_on.set_value(std::this_thread::get_id()); }));
  auto where = ran_on.get_future();
  ASSERT_EQ(where.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());

  runtime.shutdown();
  bool ran = false;
  bool destroyed = false;
  auto token = std::shared_ptr<void>(nullptr, [&](void*) { destroyed = true; });
  EXPECT_FALSE(runtime.try_spawn_blocking([&ran, token = std::move(token)] { ran = true; }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(destroyed) << "the refused work was kept instead of destroyed";
}

TEST(Runtime, BlockingWorkQueuedBeforeShutdownRunsBeforeItReturns) {
  Runtime runtime(1, 1);
  std::promise<void> release;
  std::promise<void> started;
  runtime.spawn_blocking([&] {
    started.set_value();
    release.get_future().wait();
  });
  started.get_future().wait();
  bool queued_ran = false;
  runtime.spawn_blocking([&] { queued_ran = true; });
  std::thread stopper([&] { runtime.shutdown(); });
  release.set_value();
  stopper.join();
  EXPECT_TRUE(queued_ran);
}

TEST(Runtime, ATaskRefusedAtShutdownBreaksThePromiseItAloneHolds) {
  Runtime runtime(1, 1);
  runtime.shutdown();
  auto promise = std::make_shared<std::promise<void>>();
  auto done = promise->get_future();
  runtime.spawn([promise = std::move(promise)] { promise->set_value(); });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_THROW(done.get(), std::future_error);
}

// A poster held between its check that the runtime runs and its post while
// shutdown begins: shutdown must not finish (and join the threads that would
// run the work) until the post is in. The hold ends when shutdown returns or
// after a second, so a runtime that lets shutdown through fails here at once.
TEST(Runtime, ShutdownWaitsForAPosterBetweenItsCheckAndItsPost) {
  Runtime runtime(1, 1);
  std::mutex mutex;
  std::condition_variable changed;
  bool shutdown_returned = false;
  std::promise<void> in_window;
  runtime.hold_next_post_for_testing([&] {
    in_window.set_value();
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(1), [&] { return shutdown_returned; });
  });
  bool ran_before_shutdown_returned = false;
  std::thread poster([&] {
    runtime.spawn_blocking([&] {
      std::lock_guard lock(mutex);
      ran_before_shutdown_returned = !shutdown_returned;
    });
  });
  in_window.get_future().wait();
  std::thread stopper([&] {
    runtime.shutdown();
    std::lock_guard lock(mutex);
    shutdown_returned = true;
    changed.notify_all();
  });
  poster.join();
  stopper.join();
  std::lock_guard lock(mutex);
  EXPECT_TRUE(ran_before_shutdown_returned) << "the held post reached a pool already joined";
}

// Posters racing shutdown. Blocking work posted by a caller that saw the
// runtime running must have run by the time shutdown returns (its waiter may
// be the very thread that keeps the runtime alive); a task on the workers is
// run or destroyed, so that every waiter has an outcome once the runtime is
// gone. The posters keep posting until shutdown has returned, so that some of
// them are caught between seeing the runtime running and posting.
TEST(Runtime, EveryTaskPostedWhileShuttingDownRunsOrIsDestroyed) {
  constexpr int kTrials = 200;
  constexpr int kPosters = 8;
  for (int trial = 0; trial < kTrials; ++trial) {
    std::atomic<long> blocking_posted{0}, blocking_ran{0}, tasks_posted{0}, tasks_gone{0};
    {
      Runtime runtime(1, 2);
      std::atomic<bool> shut{false};
      std::vector<std::thread> posters;
      for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&] {
          while (!shut.load()) {
            ++blocking_posted;
            runtime.spawn_blocking([&] { ++blocking_ran; });
            // Counted when the task is destroyed, run or not.
            auto token = std::shared_ptr<void>(nullptr, [&](void*) { ++tasks_gone; });
            ++tasks_posted;
            runtime.spawn([token = std::move(token)] {});
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      runtime.shutdown();
      shut = true;
      for (auto& poster : posters)
        poster.join();
      ASSERT_EQ(blocking_ran.load(), blocking_posted.load())
          << "trial " << trial << ": blocking work posted into a stopped pool never ran";
    }
    ASSERT_EQ(tasks_gone.load(), tasks_posted.load())
        << "trial " << trial << ": a task neither ran nor was destroyed";
  }
}

} // namespace
} // namespace vorma::app
