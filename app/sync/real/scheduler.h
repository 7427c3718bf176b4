// The sync scheduler: the one background loop that decides when a sync tick
// runs, runs it, reports it and chooses the next wait (5 s after a tick that
// moved something, 10 s while a phone companion is active or for 180 s after
// a pairing finished, 60 s otherwise), waking early on `kick` or `nudge`.
// Beside it the pairing watcher publishes the status on every change of the
// pairing view and starts a tick when a pairing is done.
//
//   start_sync_core(core, listener);   // once; a second start does nothing
//   kick(core);                        // the importer has news for sync
//   nudge(core);                       // a window gained focus
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "app/sync/real/sync_core.h"

namespace vorma::app::sync {

// Attaches the listener (set once: a later call does nothing), sweeps the
// incoming folder and starts the "sync-scheduler" and "sync-pair-watch" threads.
void start_sync_core(SyncCore& core, std::shared_ptr<SyncListener> listener);

// The loop: start-up attribution, then wait, tick, report, choose the wait,
// until the core shuts down.
void sync_scheduler(SyncCore& core);
// One turn of the loop after its wait: runs the tick body (an escaping
// exception is logged "sync: tick_panicked err={}"), reports its outcome (a
// failure with the same text as the tick before is not logged again) and
// returns the next wait.
std::chrono::seconds run_scheduled_tick(SyncCore& core);
// The wait after a tick's outcome; none: the tick body failed.
std::chrono::seconds next_wait(SyncCore& core, const std::optional<TickOutcome>& outcome);

// The body of one tick: nothing to do, a report, or the error's text.
TickOutcome run_tick(SyncCore& core);
// Sweeps the incoming folder under the database writer; failures are logged.
void sweep_incoming_files(SyncCore& core);

// The watcher: one `on_pairing_view_changed` per change of the pairing view,
// until the core shuts down.
void watch_pairing_view(SyncCore& core);
// A done view stamps `pairing_done_at` and wakes the scheduler; every view
// publishes the status, forced.
void on_pairing_view_changed(SyncCore& core);

// Wakes the scheduler and has the next tick reconcile the roster.
void kick(SyncCore& core);
// Wakes the scheduler unless a tick started less than 10 whole seconds ago.
void nudge(SyncCore& core);

} // namespace vorma::app::sync
