/*
 * Takes a connection from its id to the events the windows receive. sync_connection finds the
 * registry entry, sync_calendars turns its calendar rows into targets, and sync_target takes each
 * target through cursor read, provider request, meeting upsert, status update and stamp, in that
 * order. A failing target ends as a status update and an empty result, while the outcomes of the
 * others are merged. The connection's status is shared through the entry and guarded by its mutex.
 * report_sync_outcome announces the result afterwards, so the sync steps themselves need no
 * AppHandle.
 */
#include "app/calendar/sync.h"

#include <exception>
#include <expected>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/calendar/calendar_source_state.h"
#include "app/calendar/connection_status.h"
#include "app/database/invalidation.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/settings/store.h"
#include "app/text/sha256.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kPollingTarget = "vorma_app::calendar::polling";
constexpr std::string_view kListTarget = "vorma_app::calendar::sync_calendars";
constexpr std::string_view kSyncNowTarget = "vorma_app::calendar::sync_now";

// A step's answer, or the text of the exception that ended it: each step
// is reported in its own words when it breaks.
template <class Step> auto caught(Step&& step) -> std::expected<decltype(step()), std::string> {
  // A step that returns a result of its own comes back in two layers: the outer one fails when the
  // step threw, the inner one when it reported an error. Callers therefore test !x first and !*x
  // second; reading the inner layer before the outer check would be undefined.
  try {
    return step();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("unknown exception"));
  }
}

// One `list_events` call: the calendar that names it in log lines and the
// ids it asks for.
struct SyncTarget {
  std::string calendar_id;
  std::vector<std::string> calendar_ids;
};

// The order of the rows is kept. With a and b selected and c not, a provider that fetches together
// gets one target asking for {a, b}, and any other provider gets two targets, {a} and {b}.
std::vector<SyncTarget> sync_targets(const std::vector<CalendarSource>& calendars, bool together) {
  std::vector<SyncTarget> targets;
  if (together) {
    // One request for every selected calendar; none at all without rows.
    if (calendars.empty()) return targets;
    // calendar_id stays empty in the combined target, and sync_target uses it as it is for the
    // cursor read, the upsert and the stamp.
    SyncTarget all;
    for (const CalendarSource& calendar : calendars)
      if (calendar.selected) all.calendar_ids.push_back(calendar.calendar_id);
    targets.push_back(std::move(all));
    return targets;
  }
  for (const CalendarSource& calendar : calendars)
    if (calendar.selected)
      targets.push_back(
          {.calendar_id = calendar.calendar_id, .calendar_ids = {calendar.calendar_id}});
  return targets;
}

// Both ways of failing give an empty list, so the caller goes on as if the connection had no
// calendars. The failure is only logged here; the connection's status is left as it was.
std::vector<CalendarSource> selectable_calendars(const ProviderEntry& entry, database::DbPool& db) {
  auto listed = caught([&] { return list_connection_calendars(db, entry.id); });
  if (!listed) {
    log::warn(kListTarget, "Calendar [{}/{}]: list_connection_calendars task panicked: {}",
              entry.provider_kind, entry.id, listed.error());
    return {};
  }
  if (!*listed) {
    log::warn(kListTarget, "Calendar [{}/{}]: failed to list calendars: {}", entry.provider_kind,
              entry.id, listed->error().message);
    return {};
  }
  // The first star opens the layer added by caught, the second the list's own result. The local
  // value is moved out, as nothing reads it afterwards.
  return std::move(**listed);
}

// For failures that do not come with a CalendarError of their own; an error from the provider goes
// to update_connection_status directly and keeps its kind.
void report_error(ProviderRegistry& registry, const ProviderEntry& entry, database::DbPool& db,
                  CalendarErrorKind kind, std::string message) {
  update_connection_status(registry, entry, db, CalendarError{std::move(message), kind});
}

// Success bookkeeping of one calendar: synced now, no error, and connected
// again unless a newer provider serves the connection. Gives whether the
// state changed.
bool mark_synced(const ProviderEntry& entry, double now) {
  // The lock covers the check and the change of state together, so another thread cannot alter the
  // state in between. It is released on return, before the caller writes to the database.
  std::lock_guard lock(entry.status->mutex);
  ConnectionStatus& status = entry.status->status;
  status.last_synced_at = now;
  status.last_error.reset();
  // The time and the cleared error apply to a replaced connection too; only its state is left
  // alone. An already connected one returns false because nothing changed.
  if (status.replaced || status.state == ConnectionState::Connected) return false;
  status.state = ConnectionState::Connected;
  return true;
}

// One target, start to end; gives its upsert's outcome when its events
// were written.
std::optional<CalendarUpsertOutcome> sync_target(ProviderRegistry& registry,
                                                 const ProviderEntry& entry, database::DbPool& db,
                                                 const settings::CalendarSettings& settings,
                                                 const SyncTarget& target) {
  const std::string hash = calendar_hash(target.calendar_id);
  const std::string_view kind = entry.provider_kind;

  // Left empty when the read reports an error, and the provider is then asked without a cursor. An
  // exception during the read is treated more strictly and ends this target.
  std::optional<std::string> cursor;
  auto read = caught([&] { return read_sync_cursor(db, entry.id, target.calendar_id); });
  if (!read) {
    report_error(registry, entry, db, CalendarErrorKind::Unexpected,
                 fmt::format("cursor read task panicked: {}", read.error()));
    return std::nullopt;
  }
  if (*read) {
    cursor = std::move(**read);
  } else {
    log::warn(kPollingTarget,
              "Calendar [{}/{}/{}]: cursor read failed, falling back to full fetch: {}", kind,
              entry.id, hash, read->error().message);
  }

  auto page = caught(
      [&] { return entry.provider->list_events(target.calendar_ids, cursor, kSyncWindowHours); });
  if (!page) {
    report_error(registry, entry, db, CalendarErrorKind::Unexpected,
                 fmt::format("list_events task panicked: {}", page.error()));
    return std::nullopt;
  }
  if (!*page) {
    // Passed on unchanged, because the error's kind decides what becomes of the connection: a
    // token refresh failure, for instance, turns it to TokenExpired.
    update_connection_status(registry, entry, db, page->error());
    return std::nullopt;
  }

  // The page is only read here, not moved from, since its next_cursor is still needed for the
  // stamp below.
  auto upserted = caught([&] {
    return upsert_calendar_meetings(db, (*page)->events, kind, entry.id, target.calendar_id,
                                    settings.excluded_attendee_patterns);
  });
  if (!upserted) {
    report_error(registry, entry, db, CalendarErrorKind::Unexpected,
                 fmt::format("process task panicked: {}", upserted.error()));
    return std::nullopt;
  }
  if (!*upserted) {
    // Returning here skips mark_synced and the stamp, so the old cursor survives and the next sync
    // asks from the same point again.
    report_error(registry, entry, db, CalendarErrorKind::ProcessFailed, upserted->error().message);
    return std::nullopt;
  }

  // Read once, so that the status in memory and the stamp in the database carry the same time.
  const double now = now_seconds();
  // Has to run before the stamp, which takes its answer as an argument.
  const bool state_changed = mark_synced(entry, now);
  // The stamp comes only after the meetings were written, so a calendar
  // whose events were not read keeps its previous cursor.
  auto stamped = caught([&] {
    return record_calendar_source_sync(db, entry.id, target.calendar_id, (*page)->next_cursor, now,
                                       state_changed);
  });
  if (!stamped)
    log::warn(kPollingTarget, "Calendar [{}/{}/{}]: sync stamp task panicked: {}", kind, entry.id,
              hash, stamped.error());
  else if (!*stamped)
    log::warn(kPollingTarget, "Calendar [{}/{}/{}]: failed to persist sync timestamps: {}", kind,
              entry.id, hash, stamped->error().message);
  // Reached even when the stamp failed: the meetings are already written, so the caller must still
  // learn what changed.
  return std::move(**upserted);
}

} // namespace

std::string calendar_hash(std::string_view calendar_id) { return sha256_hex(calendar_id, 4); }

std::optional<CalendarUpsertOutcome> sync_calendars(ProviderRegistry& registry,
                                                    const ProviderEntry& entry,
                                                    database::DbPool& db,
                                                    const settings::CalendarSettings& settings) {
  // Checked before the calendar list is read, so without permission neither the calendars nor the
  // provider are touched, and the connection's status stays as it is.
  if (entry.provider_kind == "eventKit" &&
      eventkit_permission_state(registry) != CalendarPermission::Authorized) {
    log::debug(kPollingTarget, "Calendar: EventKit not authorized, skipping connection {}",
               entry.id);
    return std::nullopt;
  }

  const std::vector<SyncTarget> targets =
      sync_targets(selectable_calendars(entry, db), entry.provider->fetches_calendars_together());
  if (targets.empty()) {
    log::debug(kPollingTarget, "Calendar [{}/{}]: no calendars to sync, skipping",
               entry.provider_kind, entry.id);
    return std::nullopt;
  }

  // One calendar's failure never stops the others.
  std::optional<CalendarUpsertOutcome> merged;
  // merged stays empty until a first target succeeds. That keeps "nothing was written" (no value)
  // apart from "written, but nothing changed" (a value with zero counts).
  for (const SyncTarget& target : targets) {
    auto outcome = sync_target(registry, entry, db, settings, target);
    if (!outcome) continue;
    if (!merged) merged.emplace();
    merged->absorb(*outcome);
  }
  return merged;
}

CalendarUpsertOutcome sync_connection(ProviderRegistry& registry, std::string_view connection_id,
                                      database::DbPool& db,
                                      const settings::CalendarSettings& settings) {
  // The entry is held by value for the whole sync, so the code does not depend on a reference into
  // the registry's map while requests run.
  const std::optional<ProviderEntry> entry = registry.find_provider(connection_id);
  if (!entry) {
    log::warn(kSyncNowTarget,
              "Calendar: sync_connection called with unknown id {} — caller raced with a failed "
              "connect",
              connection_id);
    return {};
  }
  // Callers of this function need no difference between nothing synced and nothing changed, so
  // both become the empty outcome.
  return sync_calendars(registry, *entry, db, settings).value_or(CalendarUpsertOutcome{});
}

void report_sync_outcome(ProviderRegistry& registry, const CalendarUpsertOutcome& outcome,
                         AppHandle& app) {
  // The general invalidation goes out before the single deletions. The status is published outside
  // this block because a sync without changes can still have altered the time or the error.
  if (outcome.changed()) {
    database::emit_db_invalidated(
        app, {database::DbDomain::Upcoming, database::DbDomain::MeetingChrome});
    for (const std::string& id : outcome.deleted_meeting_ids)
      database::emit_meeting_gone(app, id);
  }
  publish_connection_status(registry, app);
}

void sync_now(AppHandle& app, ProviderRegistry& registry, database::DbPool& db,
              std::string_view connection_id) {
  // The settings are read once, before the sync starts, so a change made while it runs applies
  // from the next sync on.
  const CalendarUpsertOutcome outcome =
      sync_connection(registry, connection_id, db, current_calendar_settings(app));
  report_sync_outcome(registry, outcome, app);
}

void start_sync_now(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                    std::shared_ptr<database::DbPool> db, std::string connection_id) {
  // The job may run after this function has returned. It therefore owns the id as a string and
  // shares ownership of the registry and the database, but it holds app only by reference, so the
  // AppHandle must outlive the job.
  app.runtime().spawn_blocking([&app, registry = std::move(registry), db = std::move(db),
                                id = std::move(connection_id)] {
    try {
      sync_now(app, *registry, *db, id);
    } catch (const std::exception& e) {
      // No caller waits for the job, so the log is where such an exception ends up.
      log::error(kSyncNowTarget, "Calendar [{}]: background sync task panicked: {}", id, e.what());
    }
  });
}

settings::CalendarSettings current_calendar_settings(AppHandle& app) {
  // The local copy of the state pointer is checked and then used, so both steps see the same
  // state.
  const auto state = app.state();
  if (!state || !state->settings) return {};
  // Returns a copy of the calendar part, so the result stays valid after the snapshot is released.
  return state->settings->snapshot()->calendar;
}

} // namespace vorma::app::calendar
