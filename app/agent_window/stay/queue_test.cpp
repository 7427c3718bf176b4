/*
 * Exercises the queue with its real worker thread: order, thread name, survival of throwing jobs
 * and draining on destruction. Each queue sits in an inner scope, so its destructor has joined the
 * worker before the results are read.
 */
#include "app/agent_window/stay/queue.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

TEST(PresenceQueue, RunsJobsInOrderOnItsOwnThreadAndCarriesOnAfterAFailure) {
  ::vorma::testing::LogCapture logs;
  // Needed because note writes the list on the worker thread.
  std::mutex mutex;
  std::vector<std::string> ran;
  std::promise<void> done;
  {
    PresenceQueue queue;
    const auto note = [&](std::string what) {
      std::lock_guard lock(mutex);
      ran.push_back(what + "@" + current_thread_name());
    };
    EXPECT_EQ(queue.send({"Boot", [&] { note("Boot"); }}), PresenceQueue::Sent::Queued);
    EXPECT_EQ(queue.send({"Used", [] { throw std::runtime_error("no window"); }}),
              PresenceQueue::Sent::Queued);
    // Throws an int, which is no std::exception, to reach the catch-all handler.
    EXPECT_EQ(queue.send({"menu", [] { throw 7; }}), PresenceQueue::Sent::Queued);
    EXPECT_EQ(queue.send({"Tick",
                          [&] {
                            note("Tick");
                            done.set_value();
                          }}),
              PresenceQueue::Sent::Queued);
    // Waiting for the last job shows that the worker got past both failures while the queue was
    // still open.
    done.get_future().wait();
  } // the queue's end lets its worker finish and joins it
  EXPECT_EQ(ran, (std::vector<std::string>{"Boot@agent-stay", "Tick@agent-stay"}));
  EXPECT_TRUE(logs.contains("agent: the ear's presence worker panicked on Used; carrying on"));
  EXPECT_TRUE(logs.contains("agent: the ear's presence worker panicked on menu; carrying on"));
}

TEST(PresenceQueue, WhatIsQueuedRunsBeforeTheWorkerEnds) {
  // A plain int is enough: only the worker changes it, and the join comes before the read.
  int ran = 0;
  {
    PresenceQueue queue;
    for (int i = 0; i < 5; ++i)
      (void)queue.send({"Tick", [&ran] { ++ran; }});
  }
  EXPECT_EQ(ran, 5);
}

} // namespace
} // namespace vorma::app::agent_window
