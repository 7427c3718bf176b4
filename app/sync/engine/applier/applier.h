// The last step of a sync tick: applies the pending messages of `sync_inbox`,
// roster messages first, then profiles, then the rest oldest first, each in
// its own transaction. An applied message leaves the inbox for the ledger, so
// a second delivery changes nothing; one that must wait stays with its hold
// reason; one that fails five times is quarantined. The library is copied
// once before the first change set or snapshot is applied.
//
//   auto done = apply_pending_inbox(engine, clock, now_ms, report);
//   if (!done) report.problems.push_back(done.error());
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/engine/applier/apply_message.h"
#include "app/sync/engine/tick_report.h"
#include "vorma-sync-core/exchange/hlc.h"

namespace vorma::app::sync {

struct SyncEngine;

inline constexpr std::int64_t kQuarantineAfterAttempts = 5;

// `clock` is the engine's, held under the engine lock for the whole tick. A
// failure of one message is counted and reported, and the pass goes on; the
// step's own error ends it ("sync: read inbox failed: …", "sync: bad inbox
// sender: …", "sync: read backup state failed: …", "sync: record backup
// failed: …", "sync: count apply failure failed: …", the hold tests' reads).
// A failed backup and stopped sync end it without an error.
std::expected<void, std::string> apply_pending_inbox(SyncEngine& engine, vorma::sync::Hlc& clock,
                                                     std::uint64_t now_ms, TickReport& report,
                                                     const ApplierHooks& hooks = {});

} // namespace vorma::app::sync
