// The upload step of a sync tick: seals each queued outbox entry, oldest
// first, for those of its recipients still in the group, posts it to the
// mailbox and removes it; an entry that can never be sent is set aside, a
// passing failure leaves it (and its envelope) for the next tick.
//
//   TickReport report;
//   auto done = upload_next(engine, now_ms, report);   // report.sent, report.problems
//   if (!done) report.problems.push_back(done.error());
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/engine/tick_report.h"
#include "app/sync/engine/roster_reconcile.h"

namespace vorma::app::sync {

struct SyncEngine;

// Sends every queued entry until none is left or one is deferred, or the
// roster flow stops sync. Set-aside and deferred reasons go to the report's
// problems, sent entries to its count. Errors (database, roster, envelope
// files) end the step; what was done before them stays done.
std::expected<void, std::string> upload_next(SyncEngine& engine, std::uint64_t now_ms,
                                             TickReport& report,
                                             const ReconcileRoster& reconcile = {}); // empty: the engine's hook

} // namespace vorma::app::sync
