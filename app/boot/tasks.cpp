/*
 * Runs the stale-meeting clean-up as a self-renewing chain and hands calendar polling its start. A
 * timer callback passes the run to the blocking pool, the run is guarded against exceptions, its
 * outcome is logged and sent to the windows, and then the next wait is set. The queued callbacks
 * own the loop object between runs, so nothing else has to hold it.
 */
#include "app/boot/tasks.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/calendar/polling.h"
#include "app/database/invalidation.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "vorma-core/log.h"

namespace vorma::app::boot {

namespace {

constexpr std::string_view kTarget = "vorma_app";

using database::DbDomain;

// The outcome of one run, with a throwing run turned into its own kind of
// failure so that it is logged apart from an error the query returned.
struct RunOutcome {
  // Set when the clean-up threw; result then still holds its default success and must not be
  // reported. An empty message still counts as a crash, since the test is whether a value is
  // present.
  std::optional<std::string> crashed;
  Result<StaleScheduledCleanup> result = StaleScheduledCleanup{};
};

// An empty callable is covered too: calling it throws std::bad_function_call, which lands in the
// first handler.
RunOutcome run_guarded(const DeleteStaleScheduled& clean) {
  RunOutcome outcome;
  try {
    outcome.result = clean();
  } catch (const std::exception& e) {
    outcome.crashed = e.what();
  } catch (...) {
    outcome.crashed = "unknown exception";
  }
  return outcome;
}

// The chain of runs: each run schedules the next one when it has reported.
struct CleanupLoop : std::enable_shared_from_this<CleanupLoop> {
  // Held by reference across every wait, so the handle must outlive the chain.
  AppHandle& app;
  DeleteStaleScheduled clean;
  TaskScheduler scheduler;

  CleanupLoop(AppHandle& a, DeleteStaleScheduled c, TaskScheduler s)
      : app(a), clean(std::move(c)), scheduler(std::move(s)) {}

  // Each callback captures a shared pointer to the loop, which keeps it alive while a timer or job
  // is pending; a scheduler that drops the callback ends the chain.
  void wait_then_run(std::chrono::milliseconds delay) {
    scheduler.after(
        delay, [self = shared_from_this()] { self->scheduler.blocking([self] { self->run(); }); });
  }

  void run() {
    RunOutcome outcome = run_guarded(clean);
    if (outcome.crashed)
      log::error(kTarget, "Stale cleanup task panicked: {}", *outcome.crashed);
    else
      report_stale_cleanup(app, outcome.result);
    // Reached after a success, an error or a crash alike. Setting the timer last keeps two runs
    // from overlapping.
    wait_then_run(kStaleCleanupInterval);
  }
};

} // namespace

DeleteStaleScheduled no_stale_scheduled_meetings() {
  return [] { return Result<StaleScheduledCleanup>(StaleScheduledCleanup{}); };
}

// Both callables keep a reference to the runtime, so it must outlive them and any loop that holds
// them.
TaskScheduler runtime_scheduler(Runtime& runtime) {
  return TaskScheduler{
      [&runtime](std::chrono::milliseconds delay, std::function<void()> task) {
        runtime.run_after(delay, std::move(task));
      },
      [&runtime](std::function<void()> task) { runtime.spawn_blocking(std::move(task)); },
  };
}

void report_stale_cleanup(AppHandle& app, const Result<StaleScheduledCleanup>& outcome) {
  if (!outcome) {
    log::error(kTarget, "Stale cleanup failed: {}", outcome.error().message);
    return;
  }
  const StaleScheduledCleanup& done = *outcome;
  if (done.removed.empty() && done.promoted == 0) {
    log::debug(kTarget, "Stale cleanup: nothing to clean");
    return;
  }
  log::info(kTarget, "Stale cleanup: promoted {} annotated, removed {} scheduled meeting(s)",
            done.promoted, done.removed.size());
  // A promoted meeting joins the library list and its chrome changes with it.
  std::vector<DbDomain> domains{DbDomain::Upcoming};
  // With two removed and none promoted, the domains stay at Upcoming alone and two gone events
  // follow.
  if (done.promoted != 0) {
    domains.push_back(DbDomain::Meetings);
    domains.push_back(DbDomain::MeetingChrome);
  }
  database::emit_db_invalidated(app, domains);
  for (const std::string& id : done.removed)
    database::emit_meeting_gone(app, id);
}

void stale_cleanup_task(AppHandle& app, DeleteStaleScheduled clean, TaskScheduler scheduler) {
  // shared_from_this needs an object already owned by a shared_ptr. This local pointer goes away
  // on return and the pending timer takes over.
  auto loop = std::make_shared<CleanupLoop>(app, std::move(clean), std::move(scheduler));
  loop->wait_then_run(kStaleCleanupFirstRun);
}

StartCalendarPolling no_calendar_polling() {
  return [](AppHandle&, const std::shared_ptr<database::DbPool>&,
            const std::shared_ptr<settings::SettingsStore>&) {};
}

StartCalendarPolling calendar_polling_start(std::shared_ptr<calendar::ProviderRegistry> registry) {
  return
      [registry = std::move(registry)](AppHandle& app, const std::shared_ptr<database::DbPool>& db,
                                       const std::shared_ptr<settings::SettingsStore>& settings) {
        calendar::start_calendar_polling(app, registry, db, settings);
      };
}

void calendar_polling_task(AppHandle& app, const std::shared_ptr<database::DbPool>& db,
                           const std::shared_ptr<settings::SettingsStore>& settings,
                           const StartCalendarPolling& start) {
  // An empty start is skipped, as calling it would throw.
  if (start) start(app, db, settings);
}

} // namespace vorma::app::boot
