/*
 * Runs sync from two threads that share one SyncCore: one waits on kick_signal and runs ticks, the
 * other waits on pairing_view_signal and turns a finished pairing into a wake-up for the first. A
 * tick's outcome goes through report, which logs it, and then next_wait, which sets the following
 * deadline. run_tick stamps last_tick_started, and nudge reads that stamp to hold back. The
 * listener must be attached before the threads start, since start-up attribution and run_tick both
 * fetch it from the core.
 */
#include "app/sync/real/scheduler.h"

#include <exception>
#include <utility>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/real/sync_listener.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {

namespace {

constexpr std::string_view kTarget = "vorma_app::sync";

using std::chrono::seconds;

constexpr seconds kFirstWait{10};
constexpr seconds kMovedWait{5};
constexpr seconds kCompanionWait{10};
constexpr seconds kAfterPairingWait{10};
constexpr seconds kIdleWait{60};
// How long after a finished pairing the scheduler keeps polling quickly.
constexpr seconds kAfterPairingWindow{180};
// A nudge this soon after a tick started adds nothing.
constexpr seconds kNudgeQuiet{10};

// Whole seconds from `since` to `now`; none when `since` is unset.
std::optional<std::int64_t> whole_seconds_since(std::optional<SchedulerClock::TimePoint> since,
                                                SchedulerClock::TimePoint now) {
  if (!since) return std::nullopt;
  // Rounding down means a part of a second does not count: 9.9 s gives 9, so a nudge is still
  // dropped, and 179.9 s gives 179, still inside the pairing window.
  return std::chrono::floor<seconds>(now - *since).count();
}

std::string exception_text(std::exception_ptr failure) {
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs on the scheduler thread before its first wait. A throw is swallowed here because it would
// otherwise end the loop before a single tick.
void attribute_at_start(SyncCore& core) {
  try {
    if (auto listener = core.listener()) listener->attribute_received();
  } catch (...) {
    log::warn(kTarget, "sync: attribute_panicked err={}", exception_text(std::current_exception()));
  }
}

void report(SyncCore& core, const TickOutcome& outcome) {
  const auto* error = std::get_if<TickError>(&outcome);
  {
    std::lock_guard lock(core.last_tick_failure_mutex);
    // Errors A, A, B, A log A, B, A: the stored text is replaced by each outcome that arrives
    // here. A tick that threw does not arrive, so it leaves the stored text as it was.
    const bool repeated = error && core.last_tick_failure == error->text;
    core.last_tick_failure = error ? std::optional(error->text) : std::nullopt;
    if (repeated) return;
  }
  if (error) {
    log::warn(kTarget, "sync: tick_failed err={}", error->text);
    return;
  }
  const auto* done = std::get_if<TickReport>(&outcome);
  if (!done || (done->sent == 0 && done->received == 0 && done->applied == 0)) return;
  log::info(kTarget, "sync: tick sent={} received={} applied={} held={} problems={}", done->sent,
            done->received, done->applied, done->held, done->problems.size());
}

} // namespace

void start_sync_core(SyncCore& core, std::shared_ptr<SyncListener> listener) {
  // attach also refuses a null listener. Returning here is what keeps a second call from starting
  // another pair of threads.
  if (!core.attach(std::move(listener))) return;
  // An engine already open reaches the listener through the core; it keeps none of its own.
  sweep_incoming_files(core);
  // spawn turns work away until this is set, so it has to come before both spawns.
  core.mark_started();
  // Watching from here on, so a change while the watcher's thread starts is not lost.
  auto watching = std::make_shared<WatchedByte::Watch>(
      core.pairing->watch_view([&core] { core.pairing_view_signal.notify(); }));
  core.spawn("sync-scheduler", [&core] { sync_scheduler(core); });
  // The watch is held by shared_ptr so that the closure stays copyable, as std::function requires.
  core.spawn("sync-pair-watch", [&core, watching = std::move(watching)]() mutable {
    watch_pairing_view(core);
    watching.reset();
  });
}

void sync_scheduler(SyncCore& core) {
  attribute_at_start(core);
  seconds wait = kFirstWait;
  while (!core.stopping()) {
    // The deadline counts from the end of the previous tick, not from its start.
    core.clock->wait_until(core.kick_signal, core.clock->now() + wait);
    if (core.stopping()) return;
    wait = run_scheduled_tick(core);
  }
}

seconds run_scheduled_tick(SyncCore& core) {
  std::optional<TickOutcome> outcome;
  try {
    outcome = core.run_tick_body();
  } catch (...) {
    log::warn(kTarget, "sync: tick_panicked err={}", exception_text(std::current_exception()));
  }
  if (outcome) report(core, *outcome);
  return next_wait(core, outcome);
}

seconds next_wait(SyncCore& core, const std::optional<TickOutcome>& outcome) {
  const TickReport* done = outcome ? std::get_if<TickReport>(&*outcome) : nullptr;
  // The first match wins, so movement gives 5 s even with a companion active. Applied changes
  // alone are not movement: sent=0, received=0, applied=4 goes on to the checks below.
  if (done && (done->sent != 0 || done->received != 0)) return kMovedWait;
  if (done && done->companion_active) return kCompanionWait;
  const auto since_pairing = whole_seconds_since(core.pairing_done_at.get(), core.clock->now());
  if (since_pairing && *since_pairing < kAfterPairingWindow.count()) return kAfterPairingWait;
  return kIdleWait;
}

// The early returns leave last_tick_started and kicked untouched, so a pending kick waits for a
// tick that reaches expire_sync_data.
TickOutcome run_tick(SyncCore& core) {
  sweep_incoming_files(core);
  const auto listener = core.listener();
  if (!listener) return TickError{"Sync isn't ready yet."};
  auto engine = core.open_engine(false);
  if (!engine) return TickError{std::move(engine.error())};
  if (!*engine) {
    core.refresh_status(false);
    return NothingToDo{};
  }
  if (!(*engine)->db || !core.steps.current_group(*(*engine)->db)) {
    engine->reset();
    core.refresh_status(false);
    return NothingToDo{};
  }
  core.last_tick_started.set(core.clock->now());
  // Read and cleared in one step before the work, so a kick that arrives during the tick is kept
  // for the next one.
  const bool kicked = core.kicked.exchange(false);
  TickOutcome outcome = core.steps.expire_sync_data(**engine, now_ms(), kicked);
  engine->reset();
  if (const auto* done = std::get_if<TickReport>(&outcome); done && done->applied != 0) {
    listener->changes_applied(done->gone);
    listener->attribute_received();
  }
  core.refresh_status(true);
  return outcome;
}

void sweep_incoming_files(SyncCore& core) {
  if (!core.db) return;
  const auto incoming = incoming_dir(core.data_dir);
  auto writer = core.db->lock_writer();
  if (!writer) {
    log::warn(kTarget, "sync: incoming_sweep_failed err={}", writer.error().message);
    return;
  }
  if (auto swept = core.steps.sweep_incoming(**writer, incoming, now_ms()); !swept)
    log::warn(kTarget, "sync: incoming_sweep_failed err={}", swept.error().message);
}

void watch_pairing_view(SyncCore& core) {
  while (!core.stopping()) {
    // Woken by a change or by the shutdown; the long deadline only bounds the wait.
    if (!core.pairing_view_signal.wait_for(std::chrono::hours(1))) continue;
    if (core.stopping()) return;
    on_pairing_view_changed(core);
  }
}

void on_pairing_view_changed(SyncCore& core) {
  change_then_refresh(core, [&] {
    if (core.pairing->view().phase != PairingPhase::Done) return;
    // Stamped before the notify, so the tick it wakes already finds the stamp in next_wait.
    core.pairing_done_at.set(core.clock->now());
    core.kick_signal.notify();
  });
}

void kick(SyncCore& core) {
  core.kicked.store(true);
  core.kick_signal.notify();
}

void nudge(SyncCore& core) {
  const auto since = whole_seconds_since(core.last_tick_started.get(), core.clock->now());
  if (since && *since < kNudgeQuiet.count()) return;
  core.kick_signal.notify();
}

} // namespace vorma::app::sync
