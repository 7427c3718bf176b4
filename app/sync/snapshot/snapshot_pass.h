// The tick step that serves owed items: while the outbox is not too full,
// each pass takes the first owed peer that can be served and queues
// snapshots of its newest ready meetings, or else of its dictations. Peers
// that left the group lose what they were owed. Each pass is one
// transaction on the writer; a failing pass leaves everything owed.
//
//   auto served = snapshot_pass(engine, now_ms);   // under the engine lock
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace vorma::app::sync {

struct SyncEngine;

// ("sync: begin transaction failed: …", "sync: read queued outbox bytes
// failed: …", "sync: no roster", "sync: commit failed: …", and the snapshot
// texts)
std::expected<void, std::string> snapshot_pass(SyncEngine& engine, std::uint64_t now_ms);

} // namespace vorma::app::sync
