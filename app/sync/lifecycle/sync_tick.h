// The sync tick the scheduler runs on every pass: under the engine lock it
// expires old sync data, then, in a group and not stopped, runs the group
// lifecycle's steps and the change exchange in their fixed order. A failing
// step is logged and kept in the report and the next one runs.
//
//   TickOutcome outcome = expire_sync_data(engine, now_ms(), kicked, hooks);
#pragma once

#include <cstdint>

#include "app/sync/exchange/exchange_steps.h"
#include "app/sync/real/sync_core.h"

namespace vorma::app::sync {

// The group lifecycle's part of the tick: retiring old groups, then join
// tasks, companion tasks and finishing a join, and the applier's roster flow.
ExchangeHooks group_tick_hooks();

// `reset` (a kick) clears the times of the queued-marks check and of
// collection's roster check first, so that both run in this tick. Without a group only the expiry and that check run (`NothingToDo`
// is never the answer: the scheduler's own checks give it).
TickOutcome expire_sync_data(SyncEngine& engine, std::uint64_t now_ms, bool reset,
                             const ExchangeHooks& hooks);

} // namespace vorma::app::sync
