/*
 * Counts queue depths, drops, latencies and deliveries of an audio session, and logs them as three
 * text lines. Recording calls touch only relaxed atomics and take no lock. begin_capture zeroes
 * the counters and starts a thread that logs a snapshot periodically; end_session logs the final
 * figures and joins it. The slot mutex guards the thread's handle, while the enabled flag decides
 * whether a running thread prints.
 */
#include "vorma-core/session_metrics.h"

#include <cmath>
#include <limits>

#include "vorma-core/log.h"

namespace vorma::metrics {
namespace {

constexpr auto kSnapshotPeriod = std::chrono::seconds(5);
// Much shorter than the snapshot period, so a stop is noticed without waiting out the five
// seconds.
constexpr auto kStopPoll = std::chrono::milliseconds(250);
constexpr std::uint64_t kNanosPerMilli = 1'000'000;

// Raises `cell` to `value`; never lowers it.
void raise_to(std::atomic<std::uint64_t>& cell, std::uint64_t value) {
  std::uint64_t seen = cell.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends as soon as another thread has stored
  // something at least as large.
  while (seen < value && !cell.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
  }
}

} // namespace

// Converts seconds to whole nanoseconds, dropping the fraction: 0.0025 s gives 2500000. The range
// checks come first because casting an out-of-range double is undefined.
std::uint64_t saturating_nanoseconds(std::chrono::duration<double> waiting) {
  const double ns = waiting.count() * 1e9;
  if (!(ns > 0)) return 0; // negative or NaN
  // 2^64 is exactly representable; anything at or above it saturates.
  if (ns >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ns);
}

SessionMetrics::SessionMetrics(Sleeper& sleeper, MonotonicClock now)
    : sleeper_(sleeper), now_(std::move(now)) {
  for (std::size_t i = 0; i < kStageCount; ++i)
    queues_[i].capacity = kStageCapacities[i];
}

// The snapshot thread reads this object through its captured pointer, so it must be joined before
// the members go away. Unlike end_session, this logs no final figures.
SessionMetrics::~SessionMetrics() {
  std::optional<SnapshotThread> running;
  {
    std::lock_guard lock(slot_mutex_);
    // The handle is taken out under the lock but joined after it is released.
    running.swap(slot_);
  }
  if (running) {
    running->stop->store(true);
    running->thread.join();
  }
}

// Depth is the latest value stored; peak only rises until the counters are reset.
void SessionMetrics::record_depth(Stage stage, std::uint64_t depth) {
  auto& q = queues_[index(stage)];
  q.depth.store(depth, std::memory_order_relaxed);
  raise_to(q.peak, depth);
}

void SessionMetrics::record_latency(unsigned lane, std::chrono::duration<double> waiting) {
  // Lane 0 is the microphone; any other lane counts as the system side.
  record_stage_latency(lane == 0 ? Stage::MicAecPcm : Stage::SysAecPcm, waiting);
}

void SessionMetrics::record_stage_latency(Stage stage, std::chrono::duration<double> waiting) {
  const std::uint64_t ns = saturating_nanoseconds(waiting);
  auto& l = latencies_[index(stage)];
  // Three separate atomics: a snapshot taken between these updates can see the new count with the
  // old sum.
  l.count.fetch_add(1, std::memory_order_relaxed);
  l.sum_ns.fetch_add(ns, std::memory_order_relaxed);
  raise_to(l.max_ns, ns);
}

// A drop is taken to mean the queue was full, so depth and peak are set to the capacity. Returns
// the stage's total including this drop: the first one returns 1.
std::uint64_t SessionMetrics::record_drop(Stage stage) {
  auto& q = queues_[index(stage)];
  const std::uint64_t capacity = q.capacity.load(std::memory_order_relaxed);
  q.depth.store(capacity, std::memory_order_relaxed);
  raise_to(q.peak, capacity);
  return q.drops.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t SessionMetrics::stage_drops(Stage stage) const {
  return queues_[index(stage)].drops.load(std::memory_order_relaxed);
}

void SessionMetrics::count_send(unsigned lane) {
  delivered_[lane_index(lane)].fetch_add(1, std::memory_order_relaxed);
}

void SessionMetrics::add_commit_block(unsigned lane, std::chrono::duration<double> blocked) {
  commit_block_ns_[lane_index(lane)].fetch_add(saturating_nanoseconds(blocked),
                                               std::memory_order_relaxed);
}

// Each value is loaded on its own, so the lines are no atomic picture while other threads still
// record.
std::array<std::string, 3> SessionMetrics::snapshot_lines() const {
  auto depth = [&](Stage s) {
    const auto& q = queue(s);
    return fmt::format("{}/{}", q.depth.load(), q.capacity.load());
  };
  auto peak = [&](Stage s) { return queue(s).peak.load(); };
  auto drops = [&](Stage s) { return queue(s).drops.load(); };
  auto lat = [&](Stage s) {
    const auto& l = latency(s);
    const std::uint64_t count = l.count.load();
    // The zero check avoids dividing by zero. Both divisions truncate: 4 waits totalling 10000000
    // ns average 2500000 ns, printed as 2ms.
    const std::uint64_t avg = count == 0 ? 0 : l.sum_ns.load() / count / kNanosPerMilli;
    // A record never counted has max 0 as well, so both print 0.
    return fmt::format("avg={}ms max={}ms", avg, l.max_ns.load() / kNanosPerMilli);
  };
  using S = Stage;
  return {
      fmt::format("session-metrics queues mic_aec_pcm={} sys_aec_pcm={} mic_worker={} "
                  "sys_worker={} mic_commit={} sys_commit={} peaks mic_aec_pcm={} "
                  "sys_aec_pcm={} mic_worker={} sys_worker={} mic_commit={} sys_commit={} "
                  "delivered mic={} sys={}",
                  depth(S::MicAecPcm), depth(S::SysAecPcm), depth(S::MicWorker),
                  depth(S::SysWorker), depth(S::MicCommit), depth(S::SysCommit), peak(S::MicAecPcm),
                  peak(S::SysAecPcm), peak(S::MicWorker), peak(S::SysWorker), peak(S::MicCommit),
                  peak(S::SysCommit), delivered(0), delivered(1)),
      fmt::format("session-metrics drops mic_aec={} sys_aec={} mic_worker={} sys_worker={} "
                  "commit_block mic={}ms sys={}ms",
                  drops(S::MicAecPcm), drops(S::SysAecPcm), drops(S::MicWorker),
                  drops(S::SysWorker), commit_block_ns(0) / kNanosPerMilli,
                  commit_block_ns(1) / kNanosPerMilli),
      fmt::format("session-metrics latency mic_aec_pcm {} sys_aec_pcm {} mic_worker {} "
                  "sys_worker {} mic_commit {} sys_commit {}",
                  lat(S::MicAecPcm), lat(S::SysAecPcm), lat(S::MicWorker), lat(S::SysWorker),
                  lat(S::MicCommit), lat(S::SysCommit)),
  };
}

// Clears the measurements but leaves the capacities, which the constructor set and record_drop
// relies on.
void SessionMetrics::reset_counters() {
  for (auto& q : queues_) {
    q.depth = 0;
    q.peak = 0;
    q.drops = 0;
  }
  for (auto& l : latencies_) {
    l.count = 0;
    l.sum_ns = 0;
    l.max_ns = 0;
  }
  for (auto& c : commit_block_ns_)
    c = 0;
  for (auto& d : delivered_)
    d = 0;
}

// Can be called again while a session runs: the counters restart from zero and the existing thread
// is kept.
Status SessionMetrics::begin_capture() {
  reset_counters();
  enabled_ = true;
  std::lock_guard lock(slot_mutex_);
  if (slot_) return {};
  // Shared by the thread's lambda and the slot, so the flag lives as long as either needs it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto thread = NamedThread::spawn("session-metrics", [this, stop] { run_snapshots(*stop); });
  // The enabled flag is already set here and stays so; recording goes on without periodic lines
  // until end_session clears it.
  if (!thread) return fail("Failed to spawn session-metrics thread");
  slot_.emplace(SnapshotThread{std::move(stop), std::move(*thread)});
  return {};
}

void SessionMetrics::end_session() {
  std::lock_guard lock(slot_mutex_);
  // With no thread to stop, only the flag is cleared and no final lines are logged.
  if (!slot_) {
    enabled_ = false;
    return;
  }
  SnapshotThread running = std::move(*slot_);
  slot_.reset();
  // Cleared before the final lines, so the thread starts no new snapshot after them.
  enabled_ = false;
  for (const auto& line : snapshot_lines())
    log::info(kSessionTarget, "{}", line);
  // The flag must be set before the join, or the join would wait for a loop that never ends.
  running.stop->store(true);
  // Joining with slot_mutex_ held makes a concurrent begin_capture wait until the old thread is
  // gone; run_snapshots does not take that mutex, so the two cannot block each other.
  if (!running.thread.join())
    log::error(kSessionTarget, "session-metrics thread panicked during join: {}",
               "the thread ended by an exception");
}

bool SessionMetrics::snapshot_thread_running() const {
  std::lock_guard lock(slot_mutex_);
  return slot_.has_value();
}

// The clock and the sleeper are both passed in through the constructor, so the loop's timing
// depends wholly on them.
void SessionMetrics::run_snapshots(const std::atomic<bool>& stop) const {
  auto next = now_() + kSnapshotPeriod;
  while (!stop.load()) {
    sleeper_.sleep_for(kStopPoll);
    const auto now = now_();
    if (now < next) continue;
    // While disabled the thread keeps its schedule but prints nothing.
    if (enabled_.load())
      for (const auto& line : snapshot_lines())
        log::info(kSnapshotTarget, "{}", line);
    // Counted from the current time, not the missed deadline, so a long delay causes one late
    // snapshot and no burst to catch up.
    next = now + kSnapshotPeriod;
  }
}

} // namespace vorma::metrics
