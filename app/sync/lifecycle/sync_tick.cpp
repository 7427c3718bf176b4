/*
 * Runs one sync pass and builds the group steps that can be hooked into it. The pass holds the
 * engine lock from start to end and goes through expiry, roster, stop flag and exchange in that
 * order, and each of these can end it early. Errors on the way become a `TickError`; the hooks
 * reach the exchange as an argument.
 */
#include "app/sync/lifecycle/sync_tick.h"

#include <mutex>
#include <utility>

#include "app/database/pool.h"
#include "app/sync/engine/marks_check.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/group/group_tasks.h"
#include "app/sync/group/joining.h"
#include "app/sync/group/roster_flow.h"
#include "app/sync/lifecycle/expiry.h"
#include "app/sync/lifecycle/retirement.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"

namespace vorma::app::sync {

ExchangeHooks group_tick_hooks() {
  ExchangeHooks hooks;
  hooks.applier.roster_flow = roster_flow;
  // A group the server could not be asked about stays noted for the next tick.
  hooks.group_steps.push_back(
      [](SyncEngine& engine, TickReport&, std::uint64_t) -> std::expected<void, std::string> {
        // Whether some groups stayed pending is dropped here; only a database error makes the step
        // fail.
        VORMA_TRY(retire_pending_groups(engine));
        return {};
      });
  hooks.group_steps.push_back(run_join_tasks);
  hooks.group_steps.push_back(run_companion_tasks);
  hooks.group_steps.push_back([](SyncEngine& engine, TickReport& report,
                                 std::uint64_t) -> std::expected<void, std::string> {
    finish_joining(engine, report.problems);
    return {};
  });
  return hooks;
}

TickOutcome expire_sync_data(SyncEngine& engine, std::uint64_t now_ms, bool reset,
                             const ExchangeHooks& hooks) {
  auto held = engine.lock();
  if (reset) {
    // A kick asks for a fresh look: the queued-marks check and the roster
    // check of collection both run in this tick.
    {
      // This lock ends with its block, so the two mutexes are not held together here.
      std::lock_guard marks(engine.marks_check_mutex);
      engine.marks_checked_at.reset();
    }
    std::lock_guard collector(engine.collector.mutex);
    engine.collector.last_roster_check.reset();
  }
  {
    // The inner block gives the writer back before the roster is loaded and the exchange runs.
    auto writer = engine.db->lock_writer();
    if (!writer) return TickError{writer.error().message};
    if (auto expired = expire_old_sync_data(engine, writer->connection(), now_ms); !expired)
      return TickError{std::move(expired.error())};
  }
  auto roster = load_roster(*engine.db, engine.roster_memo);
  if (!roster) return TickError{std::move(roster.error())};
  // Two layers: the outer one holds a read error, the inner one is empty when this computer is in
  // no group.
  if (!*roster) {
    if (auto cleared = clear_marks_without_group(engine, now_ms); !cleared)
      return TickError{std::move(cleared.error())};
    return TickReport{};
  }
  auto stopped = is_stopped(*engine.db);
  if (!stopped) return TickError{std::move(stopped.error())};
  TickReport report;
  // An empty report, not an error: old data has been expired by now, but nothing is exchanged.
  if (*stopped) return report;
  if (auto ran = run_exchange_steps_locked(engine, report, now_ms, hooks); !ran)
    return TickError{std::move(ran.error())};
  return report;
}

} // namespace vorma::app::sync
