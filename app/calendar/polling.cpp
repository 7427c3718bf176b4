/*
 * Keeps calendar connections up to date by running a poll cycle, waiting, and running the next
 * one. `start_calendar_polling` claims the registry's polling slot and spawns the task, whose
 * first cycle runs at once; after that `run_and_rearm` hands itself to the clock's timer each
 * time. Within a cycle every connection adds its changes to one shared `CalendarUpsertOutcome`,
 * which is reported once at the end. The slot's `finished` flag tells later starts whether the
 * task still counts as running.
 */
#include "app/calendar/polling.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <date/tz.h>

#include "app/calendar/connection_status.h"
#include "app/calendar/reconcile.h"
#include "app/calendar/sync.h"
#include "app/frame/local_zone.h"
#include "app/frame/runtime.h"
#include "app/settings/store.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar";
constexpr std::string_view kPollingTarget = "vorma_app::calendar::polling";

// Without a store the default settings apply, so the loop can run before or without one.
settings::CalendarSettings calendar_settings_of(const settings::SettingsStore* store) {
  if (store == nullptr) return {};
  return store->snapshot()->calendar;
}

// A connection never reconciled is due at once. Otherwise the age decides: 3599 s is too recent,
// 3600 s is due.
bool reconcile_due(const ProviderEntry& entry, double now) {
  if (entry.provider->reconcile_unthrottled()) return true;
  std::optional<double> last;
  {
    // The time is copied under the lock, which is released before any reconcile starts.
    std::lock_guard lock(entry.status->mutex);
    last = entry.status->status.last_reconciled_at;
  }
  return !last || now - *last >= kReconcileEverySeconds;
}

// Neither kind of error leaves this function: `cycle` stays unchanged and the caller goes on to
// the sync. Only the log level differs, debug for a denied permission and warn for the rest.
void reconcile_in_cycle(ProviderRegistry& registry, const ProviderEntry& entry,
                        database::DbPool& db, CalendarUpsertOutcome& cycle) {
  auto pruned = reconcile_one(registry, entry, db);
  if (pruned) {
    log::debug(kPollingTarget, "Calendar [{}/{}]: calendarList reconciled (pruned {} meeting(s))",
               entry.provider_kind, entry.id, pruned->size());
    cycle.deleted_meeting_ids.insert(cycle.deleted_meeting_ids.end(), pruned->begin(),
                                     pruned->end());
  } else if (pruned.error().kind == CalendarErrorKind::PermissionDenied) {
    log::debug(kPollingTarget, "Calendar [{}/{}]: calendarList refresh skipped: {}",
               entry.provider_kind, entry.id, pruned.error().message);
  } else {
    log::warn(kPollingTarget,
              "Calendar [{}/{}]: calendarList refresh failed (will retry next cycle): {}",
              entry.provider_kind, entry.id, pruned.error().message);
  }
}

// One connection's share of a cycle; whatever breaks stays with it.
void poll_connection(ProviderRegistry& registry, const ProviderEntry& entry, database::DbPool& db,
                     const settings::CalendarSettings& settings, double now,
                     CalendarUpsertOutcome& cycle) {
  // An exception in the reconcile also skips this connection's sync, whereas an error result does
  // not. Ids already added to `cycle` are kept and still reported.
  try {
    if (reconcile_due(entry, now)) reconcile_in_cycle(registry, entry, db, cycle);
    // The sync runs whether or not the reconcile ran or failed.
    if (auto synced = sync_calendars(registry, entry, db, settings)) cycle.absorb(*synced);
  } catch (const std::exception& e) {
    log::error(kPollingTarget, "Calendar [{}/{}]: poll step panicked: {}", entry.provider_kind,
               entry.id, e.what());
  }
}

// Everything a cycle needs. The pending timer callback shares ownership of it, which keeps the
// registry, database and settings alive between cycles; `app` is only a reference and has to
// outlive the loop.
struct PollTask {
  AppHandle& app;
  std::shared_ptr<ProviderRegistry> registry;
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<settings::SettingsStore> settings;
  PollClock clock;
};

// The cycle is caught on its own so that the rearming below is reached even after a failure.
void run_and_rearm(const std::shared_ptr<PollTask>& task) {
  try {
    run_poll_cycle(task->app, *task->registry, task->db.get(),
                   calendar_settings_of(task->settings.get()), task->clock.now);
  } catch (const std::exception& e) {
    log::error(kPollingTarget, "Calendar poll cycle failed: {}", e.what());
  }
  // From a fresh snapshot, so a changed interval counts from this cycle on.
  const auto wait =
      poll_cycle_interval(task->clock.now(), calendar_settings_of(task->settings.get()));
  // `after` stores the callback and returns, so the cycles follow one another without nesting on
  // the stack.
  task->clock.after(wait, [task] { run_and_rearm(task); });
}

// Runs the loop; a loop that throws has ended, so its slot may be refilled.
void run_polling_task(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                      std::shared_ptr<database::DbPool> db,
                      std::shared_ptr<settings::SettingsStore> settings,
                      const std::shared_ptr<std::atomic<bool>>& finished) {
  std::string failure;
  try {
    calendar_poll_loop(app, std::move(registry), std::move(db), std::move(settings), finished,
                       runtime_poll_clock(app.runtime()));
    // A normal return means that the first cycle is over and the next is armed, not that polling
    // has ended, so `finished` has to stay false.
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  log::error(kTarget, "Calendar polling task failed: {}", failure);
  // With the flag set, the next `start_calendar_polling` no longer sees a running task and fills
  // the slot again.
  finished->store(true);
}

} // namespace

std::optional<int> local_hour_at(double now) {
  if (!std::isfinite(now)) return std::nullopt;
  const date::time_zone* zone = local_time_zone();
  if (zone == nullptr) return std::nullopt;
  try {
    // The fraction of a second is dropped, since the zone conversion works in whole seconds.
    const date::sys_seconds at{std::chrono::seconds(static_cast<std::int64_t>(std::trunc(now)))};
    const auto local = zone->to_local(at);
    // `floor` rounds down for times before the epoch too, so the difference is never negative and
    // the hour stays within 0 to 23.
    const auto since_midnight = local - date::floor<date::days>(local);
    return static_cast<int>(since_midnight / std::chrono::hours(1));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::chrono::seconds poll_cycle_interval(double now, const settings::CalendarSettings& settings) {
  // The setting is unsigned; a value above `INT64_MAX` would turn negative in the cast, so it is
  // capped first.
  std::chrono::seconds interval(static_cast<std::int64_t>(
      std::min<std::uint64_t>(settings.polling_interval_secs, INT64_MAX)));
  // The cap only shortens: at hour 18 a setting of 3600 s becomes 120 s, while 60 s stays 60 s. At
  // hour 19, or when the hour is unknown, the setting is used as it is.
  if (const auto hour = local_hour_at(now); hour && *hour >= 7 && *hour <= 18)
    interval = std::min(interval, kDaytimeInterval);
  return interval;
}

PollClock runtime_poll_clock(Runtime& runtime) {
  return PollClock{
      .now = [] { return now_seconds(); },
      .after =
          [&runtime](std::chrono::seconds delay, std::function<void()> next) {
            // The timer callback does nothing but pass the cycle on, so slow provider and database
            // work never runs in the timer itself. `mutable` lets it move `next` out.
            runtime.run_after(delay, [&runtime, next = std::move(next)]() mutable {
              runtime.spawn_blocking(std::move(next));
            });
          },
  };
}

void run_poll_cycle(AppHandle& app, ProviderRegistry& registry, database::DbPool* db,
                    const settings::CalendarSettings& settings,
                    const std::function<double()>& now) {
  // A copy of the list: a connection registered during the cycle waits for the next one.
  const std::vector<ProviderEntry> entries = registry.list_providers();
  check_calendar_permission(registry, app);
  CalendarUpsertOutcome cycle;
  // Without a library there is nothing to write; the status still goes out.
  if (db != nullptr)
    for (const ProviderEntry& entry : entries)
      poll_connection(registry, entry, *db, settings, now(), cycle);
  report_sync_outcome(registry, cycle, app);
}

void start_calendar_polling(AppHandle& app, const std::shared_ptr<ProviderRegistry>& registry,
                            const std::shared_ptr<database::DbPool>& db,
                            const std::shared_ptr<settings::SettingsStore>& settings) {
  // Read before the slot is locked: a registry that empties afterwards still
  // gets its task.
  if (!registry || registry->provider_count() == 0) {
    log::info(kTarget, "Calendar polling skipped — no providers active on this build");
    return;
  }
  ProviderRegistry::PollingSlot& slot = registry->polling_slot();
  // Held until the task is in the slot, so two calls start one task.
  std::lock_guard lock(slot.mutex);
  // An empty slot means that no task was ever started; a flag that reads true means that the last
  // one ended.
  if (slot.finished && !slot.finished->load()) return;

  // Set before the task is spawned, so the status sent by the first cycle already says `polling`.
  registry->with_status([](CalendarStatus& status) { status.polling = true; });
  check_calendar_permission(*registry, app);
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // A new flag for each task; one left over from an earlier task can no longer affect this slot.
  slot.finished = finished;
  // Cycles read providers and the library: the blocking pool runs them.
  app.runtime().spawn_blocking([&app, registry, db, settings, finished] {
    run_polling_task(app, registry, db, settings, finished);
  });
  log::info(kTarget, "Calendar polling started");
}

// The unnamed flag is not touched here; `run_polling_task` sets it if this call throws. The call
// returns once the first cycle has run and its timer is armed.
void calendar_poll_loop(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                        std::shared_ptr<database::DbPool> db,
                        std::shared_ptr<settings::SettingsStore> settings,
                        std::shared_ptr<std::atomic<bool>>, PollClock clock) {
  // No delay and no jitter before the first cycle.
  run_and_rearm(std::make_shared<PollTask>(PollTask{.app = app,
                                                    .registry = std::move(registry),
                                                    .db = std::move(db),
                                                    .settings = std::move(settings),
                                                    .clock = std::move(clock)}));
}

} // namespace vorma::app::calendar
