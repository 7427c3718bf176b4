/*
 * Feeds SessionMetrics known values through its public calls and compares the snapshot text,
 * single counters and captured log lines with exact expectations. The two cases that call
 * begin_capture run the real snapshot thread and end it with end_session. The timing case instead
 * calls the thread's body on the test's own thread, with a fake clock that moves only when the
 * body sleeps, so seconds of recording pass at once. The idle strings serve both the fresh and the
 * reset case, which must print the same text.
 */
#include "vorma-core/session_metrics.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::metrics {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A sleeper that moves a fake clock on instead of waiting, and sets the stop
// flag after a given number of sleeps.
struct FakeTime final : Sleeper {
  // Starts at the clock's epoch and moves only in sleep_for, so it equals the sum of the recorded
  // sleeps.
  Clock::time_point now{};
  std::vector<std::chrono::milliseconds> sleeps;
  // Borrowed, and null means that no sleep ends the loop. The flag must live until the loop has
  // returned.
  std::atomic<bool>* stop = nullptr;
  std::size_t stop_after = 0;
  // The flag is set inside the sleep numbered stop_after, after the clock has moved. With 20
  // sleeps the loop therefore wakes to find both 5 s passed and stop set, and the test expects
  // that snapshot still to be logged.
  void sleep_for(std::chrono::milliseconds d) override {
    sleeps.push_back(d);
    now += d;
    if (stop && sleeps.size() >= stop_after) stop->store(true);
  }
  // The returned function holds a pointer to this object, so the FakeTime must stay where it is
  // and outlive the metrics that use it.
  MonotonicClock clock() {
    return [this] { return now; };
  }
};

// Depths print as depth/capacity in stage order, and the peaks repeat that order without
// capacities. A changed entry in kStageCapacities changes this text.
const std::string kIdleQueues =
    "session-metrics queues mic_aec_pcm=0/128 sys_aec_pcm=0/128 mic_worker=0/256 "
    "sys_worker=0/256 mic_commit=0/16 sys_commit=0/16 peaks mic_aec_pcm=0 sys_aec_pcm=0 "
    "mic_worker=0 sys_worker=0 mic_commit=0 sys_commit=0 delivered mic=0 sys=0";
// The commit queues have no drop count here: a full one blocks the inference worker, which shows
// as commit_block time.
const std::string kIdleDrops = "session-metrics drops mic_aec=0 sys_aec=0 mic_worker=0 "
                               "sys_worker=0 commit_block mic=0ms sys=0ms";
const std::string kIdleLatency =
    "session-metrics latency mic_aec_pcm avg=0ms max=0ms sys_aec_pcm avg=0ms max=0ms "
    "mic_worker avg=0ms max=0ms sys_worker avg=0ms max=0ms mic_commit avg=0ms max=0ms "
    "sys_commit avg=0ms max=0ms";

TEST(SessionMetrics, FreshMetricsPrintCapacitiesAndZeros) {
  SessionMetrics m;
  EXPECT_FALSE(m.enabled());
  const auto lines = m.snapshot_lines();
  EXPECT_EQ(lines[0], kIdleQueues);
  EXPECT_EQ(lines[1], kIdleDrops);
  EXPECT_EQ(lines[2], kIdleLatency);
}

TEST(SessionMetrics, CountersReachTheirLines) {
  SessionMetrics m;
  m.record_depth(Stage::MicAecPcm, 7);
  m.record_depth(Stage::MicAecPcm, 3); // depth follows, peak stays
  m.record_depth(Stage::SysCommit, 2);
  for (int i = 0; i < 5; ++i)
    m.count_send(0);
  m.count_send(1);
  // No depth was recorded for this stage, so the drop alone must bring both depth and peak to the
  // capacity, printed as 128/128 and 128.
  m.record_drop(Stage::SysAecPcm);
  m.record_drop(Stage::MicWorker); // depth 256/256 until the next receive
  m.add_commit_block(0, 2500ms);
  m.add_commit_block(1, 999us); // below a millisecond prints 0
  m.record_latency(0, 3ms);
  m.record_latency(0, 6ms);    // avg 4.5 -> 4 (integer), max 6
  m.record_latency(1, 1500us); // avg 1, max 1
  m.record_stage_latency(Stage::MicCommit, 40ms);
  const auto lines = m.snapshot_lines();
  EXPECT_EQ(lines[0], "session-metrics queues mic_aec_pcm=3/128 sys_aec_pcm=128/128 "
                      "mic_worker=256/256 sys_worker=0/256 mic_commit=0/16 sys_commit=2/16 "
                      "peaks mic_aec_pcm=7 sys_aec_pcm=128 mic_worker=256 sys_worker=0 "
                      "mic_commit=0 sys_commit=2 delivered mic=5 sys=1");
  EXPECT_EQ(lines[1], "session-metrics drops mic_aec=0 sys_aec=1 mic_worker=1 sys_worker=0 "
                      "commit_block mic=2500ms sys=0ms");
  EXPECT_EQ(lines[2], "session-metrics latency mic_aec_pcm avg=4ms max=6ms sys_aec_pcm avg=1ms "
                      "max=1ms mic_worker avg=0ms max=0ms sys_worker avg=0ms max=0ms "
                      "mic_commit avg=40ms max=40ms sys_commit avg=0ms max=0ms");
}

TEST(SessionMetrics, DropReturnsRunningTotalAndKeepsPeakAtLeastCapacity) {
  SessionMetrics m;
  m.record_depth(Stage::MicWorker, 300); // an observed depth above capacity stays the peak
  // The total includes the drop just made, so the first call gives 1 and a `% 100 == 1` test fires
  // on it.
  EXPECT_EQ(m.record_drop(Stage::MicWorker), 1u);
  EXPECT_EQ(m.record_drop(Stage::MicWorker), 2u);
  EXPECT_EQ(m.stage_drops(Stage::MicWorker), 2u);
  // A drop overwrites the depth, here 300 with 256, but can only raise the peak, which stays at
  // 300.
  EXPECT_EQ(m.queue(Stage::MicWorker).depth.load(), 256u);
  EXPECT_EQ(m.queue(Stage::MicWorker).peak.load(), 300u);
  m.record_depth(Stage::MicWorker, 4);
  EXPECT_EQ(m.queue(Stage::MicWorker).depth.load(), 4u);
}

TEST(SessionMetrics, WaitingTimesSaturateToU64) {
  struct Case {
    std::chrono::duration<double> waiting;
    std::uint64_t ns;
  };
  // The last case is 1e11 s, or 1e20 ns, which is above the largest u64 of about 1.8e19.
  const Case cases[] = {
      {0s, 0},
      {-1s, 0},
      {1500ns, 1500},
      {std::chrono::duration<double>(1e11), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases)
    EXPECT_EQ(saturating_nanoseconds(c.waiting), c.ns);

  SessionMetrics m;
  m.record_latency(1, std::chrono::duration<double>(1e11)); // about 3000 years
  EXPECT_EQ(m.latency(Stage::SysAecPcm).max_ns.load(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(m.latency(Stage::SysAecPcm).count.load(), 1u);
}

TEST(SessionMetrics, CaptureStartResetsCountersButNotCapacities) {
  SessionMetrics m;
  // One counter of each kind is made nonzero on purpose: depth with peak, drops, latency, sends
  // and commit blocking. A kind left out of the reset would show in the lines below.
  m.record_depth(Stage::SysWorker, 9);
  m.record_drop(Stage::MicCommit);
  m.record_latency(0, 5ms);
  m.count_send(1);
  m.add_commit_block(1, 3s);
  ASSERT_TRUE(m.begin_capture());
  EXPECT_TRUE(m.enabled());
  const auto lines = m.snapshot_lines();
  EXPECT_EQ(lines[0], kIdleQueues);
  EXPECT_EQ(lines[1], kIdleDrops);
  EXPECT_EQ(lines[2], kIdleLatency);
  m.end_session();
}

TEST(SessionMetrics, StopLogsFinalSnapshotOnceAndJoins) {
  SessionMetrics m;
  ASSERT_TRUE(m.begin_capture());
  ASSERT_TRUE(m.begin_capture()); // a second start keeps the one thread
  EXPECT_TRUE(m.snapshot_thread_running());
  // Counted after both starts, because begin_capture zeroes the counters and would wipe an earlier
  // send.
  m.count_send(0);

  testing::LogCapture logs;
  m.end_session();
  EXPECT_FALSE(m.enabled());
  EXPECT_FALSE(m.snapshot_thread_running());
  std::vector<std::string> finals;
  // Filtering by target keeps the periodic thread's lines out of the count, as they use
  // kSnapshotTarget.
  for (const auto& line : logs.lines())
    if (line.target == kSessionTarget) {
      EXPECT_EQ(line.level, log::Level::Info);
      finals.push_back(line.message);
    }
  ASSERT_EQ(finals.size(), 3u);
  EXPECT_NE(finals[0].find("delivered mic=1 sys=0"), std::string::npos);

  logs.clear();
  m.end_session(); // nothing runs: only clears enabled, logs nothing
  EXPECT_TRUE(logs.lines().empty());
}

TEST(SessionMetrics, SnapshotThreadLogsEveryFiveSecondsWhileEnabled) {
  struct Case {
    bool enabled;
    std::size_t sleeps;
    std::size_t snapshots;
  };
  // 250 ms per sleep: the 20th sleep reaches 5 s, the 40th 10 s.
  const Case cases[] = {{true, 19, 0}, {true, 20, 1}, {true, 39, 1}, {true, 41, 2}, {false, 41, 0}};
  // The counts sit on both sides of each period: 19 sleeps make 4750 ms and log nothing, 39 make
  // 9750 ms and log once, 41 make 10250 ms and log twice.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sleeps);
    FakeTime time;
    SessionMetrics m(time, time.clock());
    // Sets the flag directly, since begin_capture would start a real thread next to the loop under
    // test.
    m.set_enabled(c.enabled);
    std::atomic<bool> stop{false};
    time.stop = &stop;
    time.stop_after = c.sleeps;
    testing::LogCapture logs;
    m.run_snapshots(stop); // the thread's body, here on the fake clock
    std::size_t lines = 0;
    for (const auto& line : logs.lines())
      if (line.target == kSnapshotTarget && line.level == log::Level::Info) ++lines;
    EXPECT_EQ(lines, 3 * c.snapshots);
    // Equal counts show that the loop takes no further sleep once stop is set.
    EXPECT_EQ(time.sleeps.size(), c.sleeps);
    for (auto d : time.sleeps)
      EXPECT_EQ(d, 250ms);
  }
}

} // namespace
} // namespace vorma::metrics
