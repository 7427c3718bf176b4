// The steps of a sync tick: the group lifecycle's (retirements, join and
// companion tasks, finishing a join), then the change exchange's: gathering
// marked changes, serving owed snapshots, uploading, collecting and applying,
// always in this order.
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
#include <functional>
#include <string>
#include <vector>

#include "app/sync/engine/applier/apply_message.h"
#include "app/sync/engine/tick_report.h"

namespace vorma::app::sync {

struct SyncEngine;

// One step of the group lifecycle that runs before the exchange (retiring
// old groups, join and companion tasks, finishing a join); it may add what
// it met to the report beside its failure.
using GroupStep =
    std::function<std::expected<void, std::string>(SyncEngine&, TickReport&, std::uint64_t now_ms)>;

// The group lifecycle's parts the tick calls; the defaults are their null
// forms. Roster reconciliation is the engine's own hook
// (`collector.hooks.reconcile_roster`), used by upload and collection alike.
struct ExchangeHooks {
  ApplierHooks applier{};
  // Run first, in this order; empty ones are skipped.
  std::vector<GroupStep> group_steps{};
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
