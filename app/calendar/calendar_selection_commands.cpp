/*
 * Implements the page's commands for listing, switching and refreshing one account's calendars.
 * Each command reads its arguments, fetches the database or the calendar services, and hands the
 * slow work to `run_blocking`. Changes that removed meetings are announced to the front end only
 * after that work has succeeded, and then the command answers. The list and refresh commands share
 * `listed_calendars`, so they answer in the same form. An error in an early step returns at once,
 * before any event is sent.
 */
#include "app/calendar/calendar_selection_commands.h"

#include <string>
#include <utility>

#include "app/calendar/internal/command_state.h"
#include "app/calendar/internal/guarded_step.h"
#include "app/calendar/reconcile.h"
#include "app/calendar/sync.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

using internal::calendar_services;
using internal::guarded_step;

constexpr std::string_view kTarget = "vorma_app::calendar::calendar_selection_commands";

// The scheduled meetings a calendar change removed: the upcoming list
// changes, and each removed meeting is gone.
void announce_pruned(AppHandle& app, const std::vector<std::string>& pruned) {
  // With nothing removed, the upcoming list is unchanged and no event is sent.
  if (pruned.empty()) return;
  database::emit_db_invalidated(app, {database::DbDomain::Upcoming});
  for (const std::string& id : pruned)
    database::emit_meeting_gone(app, id);
}

CommandResult listed_calendars(AppHandle& app, const std::shared_ptr<database::DbPool>& db,
                               const std::string& connection_id) {
  // The job captures the shared pointer and the id by value, so it holds its own share of the pool
  // while it runs.
  VORMA_ASSIGN_OR_RETURN(
      auto calendars, run_blocking<std::vector<CalendarSource>>(app, [db, connection_id] {
        return guarded_step("list_connection_calendars",
                            [&] { return list_connection_calendars(*db, connection_id); });
      }));
  return calendar_list_json(calendars);
}

// The reconcile on the blocking pool; a step that broke is an unexpected error.
CalendarResult<std::vector<std::string>> reconcile_now(AppHandle& app,
                                                       const internal::CalendarServices& services,
                                                       const std::string& connection_id) {
  using Answer = CalendarResult<std::vector<std::string>>;
  // Two results are nested here. The outer one says whether the job ran, and the inner one carries
  // the reconcile's own error with its kind, which a plain result would lose.
  auto ran = run_blocking<Answer>(app, [services, connection_id]() -> Result<Answer> {
    try {
      return reconcile_connection(*services.registry, connection_id, *services.db);
    } catch (const std::exception& e) {
      // The exception becomes an ordinary error value here, so the caller handles it like any
      // other failed reconcile.
      return Answer(std::unexpected(CalendarError{
          fmt::format("reconcile task panicked: {}", e.what()), CalendarErrorKind::Unexpected}));
    }
  });
  // A job that could not be run has no kind of its own, so it is reported as unexpected too.
  if (!ran)
    return std::unexpected(CalendarError{ran.error().message, CalendarErrorKind::Unexpected});
  return std::move(*ran);
}

} // namespace

OrderedJson calendar_list_json(const std::vector<CalendarSource>& calendars) {
  // Starts as an array, so an empty list of calendars answers [] and not null.
  OrderedJson list = OrderedJson::array();
  for (const CalendarSource& calendar : calendars) {
    OrderedJson item;
    item["calendarId"] = calendar.calendar_id;
    // A default-made JSON value is null, so the key is present even without a label.
    item["label"] = calendar.calendar_label ? OrderedJson(*calendar.calendar_label) : OrderedJson();
    item["isPrimary"] = calendar.is_primary;
    item["isSelected"] = calendar.selected;
    list.push_back(std::move(item));
  }
  return list;
}

CommandResult calendar_list_connection_calendars_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto connection_id, call.arg<std::string>("connectionId"));
  VORMA_ASSIGN_OR_RETURN(auto db, call.library());
  return listed_calendars(call.app(), db, connection_id);
}

CommandResult calendar_set_calendar_selected_command(CommandContext& call) {
  // Arguments are read in this order and before anything else, so the first missing one names
  // itself in the error and nothing has been changed.
  VORMA_ASSIGN_OR_RETURN(auto connection_id, call.arg<std::string>("connectionId"));
  VORMA_ASSIGN_OR_RETURN(auto calendar_id, call.arg<std::string>("calendarId"));
  VORMA_ASSIGN_OR_RETURN(auto selected, call.arg<bool>("selected"));
  VORMA_ASSIGN_OR_RETURN(auto services, calendar_services(call));

  // If the switch fails, the command returns here, with no announcement and no sync.
  VORMA_ASSIGN_OR_RETURN(
      auto pruned, run_blocking<std::vector<std::string>>(
                       call.app(), [db = services.db, connection_id, calendar_id, selected] {
                         return guarded_step("set_calendar_selected", [&] {
                           return set_calendar_selected(*db, connection_id, calendar_id, selected);
                         });
                       }));
  announce_pruned(call.app(), pruned);
  // Both ways: a calendar switched on gets its events without waiting for
  // the next poll cycle.
  start_sync_now(call.app(), services.registry, services.db, connection_id);
  return OrderedJson();
}

CommandResult calendar_refresh_connection_calendars_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto connection_id, call.arg<std::string>("connectionId"));
  VORMA_ASSIGN_OR_RETURN(auto services, calendar_services(call));

  // The result is checked by hand because the error's kind is needed twice below, for the log line
  // and for the sentence.
  auto pruned = reconcile_now(call.app(), services, connection_id);
  if (!pruned) {
    log::warn(kTarget, "Calendar [{}]: manual calendarList refresh failed ({}): {}", connection_id,
              calendar_error_log_name(pruned.error().kind), pruned.error().message);
    // The page gets only the kind's sentence; the technical text stays in the log.
    return fail(std::string(calendar_error_message(pruned.error().kind)));
  }
  // Sent before the list is read, so the page learns of the removed meetings even if that read
  // fails.
  announce_pruned(call.app(), *pruned);
  return listed_calendars(call.app(), services.db, connection_id);
}

} // namespace vorma::app::calendar
