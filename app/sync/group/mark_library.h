// Marks the whole library for its first send when this desktop starts
// sending to a group: earlier marks are dropped and every ended meeting and
// dictation never offered before is queued anew.
//
//   auto tx = writer->begin();
//   VORMA_TRY(mark_library(tx->connection(), now_ms, engine.device_id));
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "vorma-sync-core/device_id.h"

namespace vorma::app::database {
class Connection;
}

namespace vorma::app::sync {

// Inside a transaction only ("sync: marking the library needs an open
// transaction", "sync: clear capture backlog failed: …", and the queueing's
// texts).
std::expected<void, std::string> mark_library(database::Connection& conn, std::uint64_t now_ms,
                                              const vorma::sync::DeviceId& self);

} // namespace vorma::app::sync
