// Full snapshots for a peer that is owed items: every synced row of a
// meeting (after the tags it uses), or a dictation's row, each field with
// the clock it already has, packed into snapshot messages (kind 2) for that
// peer alone. Runs inside the caller's transaction; nothing is cleared from
// the owed tables for meetings (the caller does that with both lists), while
// dictations clear their own.
//
//   auto done = snapshot_meeting(conn, limits, owed_newest_first, {peer, now_ms});
//   VORMA_TRY(clear_owed(conn, peer_hex, done->sent));
//   VORMA_TRY(clear_owed(conn, peer_hex, done->dropped));
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

struct SyncEngine;

struct SnapshotTarget {
  vorma::sync::DeviceId peer;
  std::uint64_t now_ms = 0;
};

struct MeetingSnapshotLimits {
  std::uint64_t max_rows = 0;     // per message
  std::uint64_t max_bytes = 0;    // per message
  std::uint64_t max_meetings = 0; // per call
  std::uint64_t byte_budget = 0;  // per call, tested before each meeting
};

struct MeetingSnapshots {
  std::vector<std::string> sent;    // their rows are in queued messages
  std::vector<std::string> dropped; // a snapshot will never send them
};

// ("sync: a snapshot needs an open transaction", "sync: snapshot read failed: …",
// "sync: no spec for …", "sync: no meeting column for …", and the texts of
// the reads and the queue)
std::expected<MeetingSnapshots, std::string> snapshot_meeting(database::Connection& conn,
                                                              const MeetingSnapshotLimits& limits,
                                                              const std::vector<std::string>& owed,
                                                              const SnapshotTarget& target);

// Whether at least one dictation was queued.
std::expected<bool, std::string> snapshot_dictation(SyncEngine& engine, database::Connection& conn,
                                                    const SnapshotTarget& target);

} // namespace vorma::app::sync
