// Calendar polling: one long-lived task that, cycle after cycle, reconciles
// each connection's calendar list (hourly for the OAuth kinds), syncs its
// events and reports what changed. The start is safe to call at any time and
// as often as wanted: it starts the one polling task when the registry has a
// connection and no task runs.
//
//   start_calendar_polling(app, registry, db, settings);   // "Calendar polling started"
//   auto wait = poll_cycle_interval(now_seconds(), settings.calendar);   // 120 s at 10:00
//
// Between cycles the task holds no thread: the next cycle is a timer of the
// runtime, and each cycle runs on the blocking pool.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings_calendar.h"

namespace vorma::app {
class Runtime;
}
namespace vorma::app::settings {
class SettingsStore;
}

namespace vorma::app::calendar {

// How often the OAuth kinds' calendar lists are read by the loop.
inline constexpr double kReconcileEverySeconds = 3600;
// The cadence's ceiling during the working day (local hours 7 to 18).
inline constexpr std::chrono::seconds kDaytimeInterval{120};

// The local hour (0 to 23) at `now` (seconds since the epoch): in the zone
// that `TZ` names, else the system's own. None when it cannot be formed.
std::optional<int> local_hour_at(double now);

// How long the loop waits after a cycle that ended at `now`: the configured
// `pollingIntervalSecs`, at most 120 s from 07:00:00 to 18:59:59 local time.
std::chrono::seconds poll_cycle_interval(double now, const settings::CalendarSettings& settings);

// Where the loop's time and timer come from; tests step through cycles by hand.
struct PollClock {
  std::function<double()> now;
  // Runs `next` on the blocking pool once `delay` has passed.
  std::function<void(std::chrono::seconds delay, std::function<void()> next)> after;
};
PollClock runtime_poll_clock(Runtime& runtime);

// One cycle: the permission refreshed, then for each registered connection in
// turn its calendar list reconciled when due and its events synced, then one
// report of everything that changed (`db:invalidated`, `meeting:gone`,
// `calendar:status`). Failures of one connection are logged and contained.
void run_poll_cycle(AppHandle& app, ProviderRegistry& registry, database::DbPool* db,
                    const settings::CalendarSettings& settings, const std::function<double()>& now);

// Starts the polling task unless the registry is empty ("Calendar polling
// skipped — no providers active on this build") or a task is running: sets
// the status's `polling`, checks the permission, starts the loop and logs
// "Calendar polling started". Returns without waiting for the loop; a task
// whose loop failed is replaced by a new one.
void start_calendar_polling(AppHandle& app, const std::shared_ptr<ProviderRegistry>& registry,
                            const std::shared_ptr<database::DbPool>& db,
                            const std::shared_ptr<settings::SettingsStore>& settings);

// The polling task: a first cycle at once, then one cycle per interval for
// as long as `clock` runs its timers. A cycle that throws is logged and the
// next one comes as usual, so `finished` stays false.
void calendar_poll_loop(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                        std::shared_ptr<database::DbPool> db,
                        std::shared_ptr<settings::SettingsStore> settings,
                        std::shared_ptr<std::atomic<bool>> finished, PollClock clock);

} // namespace vorma::app::calendar
