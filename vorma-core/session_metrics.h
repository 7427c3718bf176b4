// Queue health of one live recording: per-stage depth, peak, drops and waiting
// time of the three bounded queues each lane's audio passes through, shared by
// capture and the engine's workers, and logged as a three-line snapshot.
//
//   metrics.record_depth(metrics::Stage::MicAecPcm, channel.size());
//   if (metrics.record_drop(metrics::Stage::MicAecPcm) % 100 == 1) log::warn(...);
//   for (const auto& line : metrics.snapshot_lines()) log::info(target, "{}", line);
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vorma-core/clock.h"
#include "vorma-core/error.h"
#include "vorma-core/thread.h"

namespace vorma::metrics {

// Stages in snapshot order; the index of a stage is its position here.
enum class Stage : std::size_t {
  MicAecPcm = 0, // echo canceller -> microphone PCM sender
  SysAecPcm = 1, // echo canceller -> system PCM sender
  MicWorker = 2, // microphone inference worker queue
  SysWorker = 3, // system inference worker queue
  MicCommit = 4, // microphone commit worker queue
  SysCommit = 5, // system commit worker queue
};
inline constexpr std::size_t kStageCount = 6;
inline constexpr std::array<std::uint64_t, kStageCount> kStageCapacities = {128, 128, 256,
                                                                            256, 16,  16};

// Snapshot log targets: the periodic thread's lines and the session stop's final lines.
inline constexpr std::string_view kSnapshotTarget = "vorma_core::metrics::session_snapshot";
inline constexpr std::string_view kSessionTarget = "vorma_core::metrics::session";

// Monotonic clock of the snapshot thread; tests pass a fake one.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct QueueRecord {
  std::atomic<std::uint64_t> capacity{0};
  std::atomic<std::uint64_t> depth{0}; // last observed number of waiting items
  std::atomic<std::uint64_t> peak{0};  // largest depth seen
  std::atomic<std::uint64_t> drops{0}; // items dropped because the queue was full
};

struct LatencyRecord {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> sum_ns{0};
  std::atomic<std::uint64_t> max_ns{0};
};

// A waiting time in whole nanoseconds: negative gives 0, beyond the u64 range the largest u64.
std::uint64_t saturating_nanoseconds(std::chrono::duration<double> waiting);

// One set of counters per engine. Every update is a few lock-free atomic
// operations; only the snapshot thread's slot takes a lock.
class SessionMetrics {
public:
  // `sleeper` and `now` drive the snapshot thread; both outlive the metrics.
  explicit SessionMetrics(Sleeper& sleeper = real_sleeper(),
                          MonotonicClock now = std::chrono::steady_clock::now);
  // Stops and joins a snapshot thread still running.
  ~SessionMetrics();
  SessionMetrics(const SessionMetrics&) = delete;
  SessionMetrics& operator=(const SessionMetrics&) = delete;

  // depth := value; peak raised to it.
  void record_depth(Stage stage, std::uint64_t depth);
  // Latency of the echo canceller's channel of `lane` (0 microphone, 1 system).
  void record_latency(unsigned lane, std::chrono::duration<double> waiting);
  // The same rule for any stage (the workers record their own queues).
  void record_stage_latency(Stage stage, std::chrono::duration<double> waiting);
  // A full queue dropped an item: depth := capacity, peak raised, drops + 1.
  // Returns the new drop total (for the 1, 101, 201, ... warnings).
  std::uint64_t record_drop(Stage stage);
  std::uint64_t stage_drops(Stage stage) const;
  // The echo canceller offered a frame to `lane`'s channel (dropped ones included).
  void count_send(unsigned lane);
  // Time `lane`'s inference worker spent blocked on a full commit queue.
  void add_commit_block(unsigned lane, std::chrono::duration<double> blocked);

  const QueueRecord& queue(Stage stage) const { return queues_[index(stage)]; }
  const LatencyRecord& latency(Stage stage) const { return latencies_[index(stage)]; }
  std::uint64_t delivered(unsigned lane) const { return delivered_[lane_index(lane)].load(); }
  std::uint64_t commit_block_ns(unsigned lane) const {
    return commit_block_ns_[lane_index(lane)].load();
  }
  bool enabled() const { return enabled_.load(); }
  // Whether a recording is capturing; `begin_capture` and `end_session` set it.
  void set_enabled(bool enabled) { enabled_.store(enabled); }

  // The three snapshot lines built from the current counters (not a consistent cut).
  std::array<std::string, 3> snapshot_lines() const;

  // Capture start: zeroes every counter but the capacities, sets enabled, and
  // starts the "session-metrics" thread when none runs. Fails with
  // "Failed to spawn session-metrics thread" when the thread cannot start.
  Status begin_capture();
  // Session stop: with a thread running, takes it out, clears enabled, logs the
  // final snapshot under `kSessionTarget`, stops and joins it; otherwise only
  // clears enabled.
  void end_session();
  // Whether a snapshot thread is recorded in the slot.
  bool snapshot_thread_running() const;

  // Body of the snapshot thread: every 5 s of `now` (checked each 250 ms sleep),
  // while enabled, logs the snapshot under `kSnapshotTarget`; ends once `stop` is set.
  void run_snapshots(const std::atomic<bool>& stop) const;

private:
  static std::size_t index(Stage stage) { return static_cast<std::size_t>(stage); }
  static std::size_t lane_index(unsigned lane) { return lane == 0 ? 0 : 1; }
  void reset_counters();

  std::array<QueueRecord, kStageCount> queues_;
  std::array<std::atomic<std::uint64_t>, 2> commit_block_ns_{};
  std::array<LatencyRecord, kStageCount> latencies_;
  std::array<std::atomic<std::uint64_t>, 2> delivered_{};
  std::atomic<bool> enabled_{false};

  struct SnapshotThread {
    std::shared_ptr<std::atomic<bool>> stop;
    NamedThread thread;
  };
  mutable std::mutex slot_mutex_;
  std::optional<SnapshotThread> slot_;

  Sleeper& sleeper_;
  MonotonicClock now_;
};

} // namespace vorma::metrics
