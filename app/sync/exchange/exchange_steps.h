// The change-exchange half of a sync tick: gathering marked changes, serving
// owed snapshots, uploading, collecting and applying, always in this order.
// A failing step is logged and kept in the report, and the next step runs;
// before each step the group is checked again, so a device that left or was
// stopped meanwhile runs nothing more.
//
//   TickReport report;
//   auto done = run_exchange_steps(engine, report, now_ms);   // takes the engine lock
//   if (!done) return done.error();                            // the group checks failed
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "app/sync/engine/applier/apply_message.h"
#include "app/sync/engine/tick_report.h"

namespace vorma::app::sync {

struct SyncEngine;

// The group lifecycle's parts the applier calls; the defaults are their null
// forms. Roster reconciliation is the engine's own hook
// (`collector.hooks.reconcile_roster`), used by upload and collection alike.
struct ExchangeHooks {
  ApplierHooks applier{};
};

// With the engine lock held by the caller (the tick holds it for its whole
// run). Step failures go to `report`; an error is a failed read of the
// stopped flag or of the roster between steps, which ends the run.
std::expected<void, std::string> run_exchange_steps_locked(SyncEngine& engine, TickReport& report,
                                                           std::uint64_t now_ms,
                                                           const ExchangeHooks& hooks = {});

// The same, taking the engine lock for the run.
std::expected<void, std::string> run_exchange_steps(SyncEngine& engine, TickReport& report,
                                                    std::uint64_t now_ms,
                                                    const ExchangeHooks& hooks = {});

} // namespace vorma::app::sync
