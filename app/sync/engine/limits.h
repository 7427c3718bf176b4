// The sync engine's limits on the work of one tick and on message sizes.
#pragma once

#include <chrono>
#include <cstdint>

namespace vorma::app::sync {

struct SyncLimits {
  std::chrono::milliseconds tick_budget{2000}; // one multi-pass step (gather, snapshots)
  std::uint64_t gather_max_rows = 20000;
  std::uint64_t gather_max_bytes = 32ull << 20;
  std::uint64_t snapshot_max_rows = 20000;
  std::uint64_t snapshot_max_bytes = 48ull << 20;
  std::uint64_t snapshot_max_meetings = 20;     // owed meetings per peer and pass
  std::uint64_t snapshot_max_dictations = 200;  // owed dictations per snapshot
  std::uint64_t outbox_max_queued_bytes = 16ull << 20; // snapshots wait while more is queued
  std::uint32_t passes_per_tick = 32;
  std::uint32_t max_schema = 5; // the newest change-set format this build reads
};

// The largest payload the outbox takes.
inline constexpr std::uint64_t kMaxQueuedPayload = 64ull << 20;

} // namespace vorma::app::sync
