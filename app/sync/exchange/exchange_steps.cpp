/*
 * Builds one list of steps for a tick, the caller's group steps first and the exchange steps after
 * them, and runs it front to back on the calling thread. The stopped flag and the roster are read
 * again ahead of each step, so what an earlier step wrote to the database decides whether the next
 * one starts. The steps share the engine, the report and one `now_ms`, so a whole run works with a
 * single time.
 */
#include "app/sync/exchange/exchange_steps.h"

#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "app/sync/engine/applier/applier.h"
#include "app/sync/engine/collect/collect_inbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/upload/upload.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_state.h"
#include "vorma-core/log.h"

namespace vorma::app::sync {
namespace {

constexpr const char* kTarget = "vorma_app::sync";

using Step = std::function<std::expected<void, std::string>()>;

// True while the device is in a group and not stopped.
std::expected<bool, std::string> may_go_on(SyncEngine& engine) {
  VORMA_ASSIGN_OR_RETURN(auto stopped, is_stopped(*engine.db));
  if (stopped) return false;
  VORMA_ASSIGN_OR_RETURN(auto roster, load_roster(*engine.db, engine.roster_memo));
  return roster.has_value();
}

} // namespace

std::expected<void, std::string> run_exchange_steps_locked(SyncEngine& engine, TickReport& report,
                                                           std::uint64_t now_ms,
                                                           const ExchangeHooks& hooks) {
  std::vector<Step> steps;
  // The lambda keeps a reference to the element inside `hooks.group_steps`, which outlives
  // `steps`. Looping over copies instead would leave it dangling by the time the step runs.
  for (const GroupStep& group_step : hooks.group_steps)
    if (group_step) steps.emplace_back([&] { return group_step(engine, report, now_ms); });
  const Step exchange[] = {
      [&] { return gather_changes(engine, engine.clock, now_ms); },
      [&] { return snapshot_pass(engine, now_ms); },
      [&] { return upload_next(engine, now_ms, report); },
      [&] { return collect_inbox(engine, now_ms, report); },
      [&] { return apply_pending_inbox(engine, engine.clock, now_ms, report, hooks.applier); },
  };
  steps.insert(steps.end(), std::begin(exchange), std::end(exchange));
  for (const Step& step : steps) {
    VORMA_ASSIGN_OR_RETURN(auto go_on, may_go_on(engine));
    // Leaving the group or being stopped counts as success, so the return value does not tell a
    // caller that steps were left out.
    if (!go_on) return {};
    if (auto done = step(); !done) {
      // Logging comes before the move below, which leaves the error text unspecified.
      vorma::log::warn(kTarget, "sync: tick_step_failed err={}", done.error());
      report.problems.push_back(std::move(done.error()));
    }
  }
  return {};
}

std::expected<void, std::string> run_exchange_steps(SyncEngine& engine, TickReport& report,
                                                    std::uint64_t now_ms,
                                                    const ExchangeHooks& hooks) {
  auto held = engine.lock();
  return run_exchange_steps_locked(engine, report, now_ms, hooks);
}

} // namespace vorma::app::sync
