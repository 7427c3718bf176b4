/*
 * Checks the thread split against a table of core counts, and the core count against the affinity
 * mask the scheduler reports.
 */
#include "vorma-inference/session_threads.h"

#include <thread>

#include <sched.h>

#include <gtest/gtest.h>

namespace vorma::inference {
namespace {

TEST(SessionThreads, GivesTheTwoLanesAndTheirPreviewsTheCoresOnce) {
  struct Case {
    std::uint64_t cores;
    SessionThreads threads;
  };
  for (const auto& c : {
           // cores, {batch, decode_step, preview, split_embedder, vad}
           Case{0, {1, 1, 1, 1, 1}},
           Case{1, {1, 1, 1, 1, 1}},
           Case{2, {1, 1, 1, 1, 1}},
           Case{4, {1, 1, 1, 1, 1}},
           Case{8, {3, 1, 1, 1, 1}},
           Case{12, {4, 1, 2, 2, 1}},
           Case{15, {5, 1, 2, 2, 1}},
           Case{32, {14, 1, 2, 2, 1}},
       }) {
    SCOPED_TRACE(c.cores);
    const SessionThreads threads = session_threads(c.cores);
    EXPECT_EQ(threads, c.threads);
    // With 12 cores, 2 x 4 + 2 x 2 uses all 12; with 15, rounding down leaves one idle. Below four
    // cores the minimum of one thread each already adds up to 4, so the bound cannot hold.
    if (c.cores >= 4) EXPECT_LE(2 * threads.batch + 2 * threads.preview, c.cores);
  }
}

TEST(SessionThreads, AvailableCoresFollowTheAffinityMask) {
  const std::uint64_t cores = available_cores();
  EXPECT_GE(cores, 1u);
  EXPECT_LE(cores, std::max(1u, std::thread::hardware_concurrency()));

  // A thread held to one core counts one, as a process under `taskset -c 0` does.
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
  int first = 0;
  // CPU 0 may be outside the mask, so take the first allowed one.
  while (!CPU_ISSET(first, &mask))
    ++first;
  std::uint64_t pinned = 0;
  // A pid of 0 means the calling thread, so a separate thread keeps the pinning away from later
  // tests.
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof(one), &one) == 0) pinned = available_cores();
  }).join();
  EXPECT_EQ(pinned, 1u);
}

} // namespace
} // namespace vorma::inference
