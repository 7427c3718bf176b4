// Two small background tasks that start-up runs: the hourly clean-up of
// scheduled meetings that have gone stale (removed, or promoted when they carry
// the user's notes), which tells the windows what changed; and the one-off
// start of calendar polling.
//
//   stale_cleanup_task(app, [db] { return database::delete_stale_scheduled(*db); },
//                      runtime_scheduler(app.runtime()));
//   auto start = calendar_polling_start(state.calendars);
//   app.runtime().spawn([&app, db, settings, start] { calendar_polling_task(app, db, settings,
//   start); });
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class Runtime;
namespace database {
class DbPool;
}
namespace settings {
class SettingsStore;
}
namespace calendar {
class ProviderRegistry;
}
} // namespace vorma::app

namespace vorma::app::boot {

inline constexpr std::chrono::seconds kStaleCleanupFirstRun{10};
// Counted from the end of the previous run.
inline constexpr std::chrono::seconds kStaleCleanupInterval{3600};

// What one clean-up run did.
struct StaleScheduledCleanup {
  // The scheduled meetings it deleted, in the order deleted.
  std::vector<std::string> removed;
  // How many stale meetings it kept (promoted) because they carry user content.
  std::uint64_t promoted = 0;
};

// One clean-up run over the library, synchronous; the task calls it on the
// blocking pool. Errors are the database's sentence.
using DeleteStaleScheduled = std::function<Result<StaleScheduledCleanup>()>;

// The clean-up used while the library has no stale-meeting query: every run
// finds nothing to clean.
DeleteStaleScheduled no_stale_scheduled_meetings();

// Where the task waits and where its database work runs. The runtime's form
// waits on a timer (no worker is held) and runs the work on the blocking pool;
// tests step through it by hand.
struct TaskScheduler {
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
  std::function<void(std::function<void()>)> blocking;
};
TaskScheduler runtime_scheduler(Runtime& runtime);

// Logs one run's outcome and tells the windows: `db:invalidated` with upcoming
// (and meetings and meetingChrome when something was promoted), then one
// `meeting:gone` per removed meeting, in order. A failed run emits nothing.
void report_stale_cleanup(AppHandle& app, const Result<StaleScheduledCleanup>& outcome);

// Starts the clean-up: a first run 10 s from now, then one run an hour after
// each run ends, for as long as the scheduler runs work. One run at a time; a
// failed or throwing run is logged and the next one comes as usual.
void stale_cleanup_task(AppHandle& app, DeleteStaleScheduled clean, TaskScheduler scheduler);

// Starts calendar polling, or decides not to; returns once that is decided
// (the polling loop runs as its own task).
using StartCalendarPolling =
    std::function<void(AppHandle&, const std::shared_ptr<database::DbPool>&,
                       const std::shared_ptr<settings::SettingsStore>&)>;

// The start used while this build has no calendar providers: decides nothing.
StartCalendarPolling no_calendar_polling();

// The calendar's own start over `registry` (the application state's).
StartCalendarPolling calendar_polling_start(std::shared_ptr<calendar::ProviderRegistry> registry);

// Calls `start` once with its inputs and returns when it has returned.
void calendar_polling_task(AppHandle& app, const std::shared_ptr<database::DbPool>& db,
                           const std::shared_ptr<settings::SettingsStore>& settings,
                           const StartCalendarPolling& start);

} // namespace vorma::app::boot
