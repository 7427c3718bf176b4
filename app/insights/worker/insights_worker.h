// The background worker that keeps the insight rows current: after a first
// wait of 10 s, then every 30 s or as soon as it is woken, it prepares the
// insight data (until that has succeeded once) and works off the recompute
// queue, telling the windows when rows changed.
//
//   spawn_insights_worker(app, state.db);             // once, at start-up
//   database::emit_db_invalidated(app, {DbDomain::Transcript});   // wakes it
//
// The wake is one remembered signal: a wake while the worker waits ends the
// wait at once; wakes while it works end its next wait at once, however many
// there were. The waits sit on the runtime's timers, so nothing holds a thread
// while the worker waits and a shutdown never waits for one.
#pragma once

#include <chrono>
#include <memory>

#include "app/boot/tasks.h"
#include "app/insights/insight_rollups.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
class InsightsWake;
} // namespace vorma::app::database

namespace vorma::app::insights {

inline constexpr std::chrono::seconds kInsightsFirstWait{10};
inline constexpr std::chrono::seconds kInsightsWait{30};

struct InsightsWorkerInputs {
  std::shared_ptr<database::DbPool> pool;
  // Its waits and its database work; the runtime's in the application.
  boot::TaskScheduler scheduler;
  ConferencingLabel label;
};

// Starts the worker's loop (its first wait begins now) and registers its wake
// on `app` as the `database::InsightsWake`; gives the wake. Each cycle runs
// on the scheduler's blocking side: the preparation while it has not
// succeeded ("Insights preparation failed: {}" or "Insights preparation task
// failed: {}" at warn level otherwise), then the refresh of every queued
// meeting, oldest mark first ("Insights drain failed: {}", "Insights drain
// task failed: {}"); rows that changed emit `db:invalidated` with insights
// and meetings.
std::shared_ptr<database::InsightsWake> insights_worker_loop(AppHandle& app,
                                                             InsightsWorkerInputs inputs);

// The application's worker over `pool` (the state's library, which start-up
// has before the state is registered on `app`) and the runtime's timers and
// blocking pool; without a library it warns and starts nothing.
void spawn_insights_worker(AppHandle& app, std::shared_ptr<database::DbPool> pool);

} // namespace vorma::app::insights
