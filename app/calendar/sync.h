// Syncing one calendar connection: the events of its selected calendars
// written as scheduled meetings, each calendar's sync stamped, failures sent
// to the connection's health, and the front end told what changed.
//
//   auto outcome = sync_connection(registry, connection_id, db, settings.calendar);
//   report_sync_outcome(registry, outcome, app);     // db:invalidated, meeting:gone,
//   calendar:status start_sync_now(app, registry_ptr, db_ptr, id);   // the same, detached
//
// Everything here blocks (provider requests, database steps): run it on the
// blocking pool.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/calendar/calendar_source_seed.h"
#include "app/calendar/meetings_calendar_sync.h"
#include "app/calendar/registry.h"
#include "app/frame/app_handle.h"
#include "app/settings/settings_calendar.h"

namespace vorma::app::calendar {

// The events window every sync asks for, in hours.
inline constexpr double kSyncWindowHours = 168.0;

// The calendar id as log lines name it: the first four bytes of its SHA-256
// digest in eight lower-case hex digits.
std::string calendar_hash(std::string_view calendar_id);

// Syncs the selected calendars of `entry` one after the other. None when no
// calendar's events were written (nothing selected, no permission, every
// calendar failed). Never fails as a whole: a failing calendar is reported to
// the connection's status and the next one goes on; the connection is
// connected again once one calendar synced.
std::optional<CalendarUpsertOutcome> sync_calendars(ProviderRegistry& registry,
                                                    const ProviderEntry& entry,
                                                    database::DbPool& db,
                                                    const settings::CalendarSettings& settings);

// `sync_calendars` on the registered entry of `connection_id`; an unknown id
// or nothing synced gives the empty outcome.
CalendarUpsertOutcome sync_connection(ProviderRegistry& registry, std::string_view connection_id,
                                      database::DbPool& db,
                                      const settings::CalendarSettings& settings);

// Tells the windows what a sync changed: when anything did, `db:invalidated`
// {upcoming, meetingChrome} and then one `meeting:gone` per deleted id, in
// order; always the overall status as `calendar:status`.
void report_sync_outcome(ProviderRegistry& registry, const CalendarUpsertOutcome& outcome,
                         AppHandle& app);

// Syncs one connection with the current calendar settings, then reports it.
void sync_now(AppHandle& app, ProviderRegistry& registry, database::DbPool& db,
              std::string_view connection_id);

// `sync_now` as a detached job on the blocking pool; its outcome reaches
// only the connection's status and the windows.
void start_sync_now(AppHandle& app, std::shared_ptr<ProviderRegistry> registry,
                    std::shared_ptr<database::DbPool> db, std::string connection_id);

// The calendar settings of the current snapshot (the defaults before
// start-up has registered the settings).
settings::CalendarSettings current_calendar_settings(AppHandle& app);

} // namespace vorma::app::calendar
