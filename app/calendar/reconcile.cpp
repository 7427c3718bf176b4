/*
 * Brings the stored calendars of one connection in step with what its provider lists. Control
 * narrows from a connection id to a registry entry to a list of calendars, and the seeding happens
 * in that last step, where callers that already hold a list enter directly. A success carries the
 * ids of the meetings pruned on the way.
 */
#include "app/calendar/reconcile.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "app/calendar/calendar_source_seed.h"
#include "app/calendar/connection_status.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kTarget = "vorma_app::calendar::reconcile";

std::unexpected<CalendarError> unexpected_error(std::string message) {
  return std::unexpected(CalendarError{std::move(message), CalendarErrorKind::Unexpected});
}

} // namespace

CalendarResult<std::vector<std::string>>
reconcile_connection_calendars(const ProviderEntry& entry,
                               const std::vector<ProviderCalendar>& calendars,
                               database::DbPool& db) {
  const bool unthrottled = entry.provider->reconcile_unthrottled();
  // A placeholder so that the result can be declared outside the try block; it is either
  // overwritten or the catch returns.
  Result<SeedOutcome> seeded = fail("not run");
  try {
    seeded = seed_calendar_source_states(db, entry.id, calendars, unthrottled);
  } catch (const std::exception& e) {
    return unexpected_error(fmt::format("seed task panicked: {}", e.what()));
  }
  if (!seeded)
    return unexpected_error(fmt::format("seed_calendar_source_states: {}", seeded.error().message));

  {
    // The status cell is shared with syncs on other threads, hence the mutex; the block releases
    // it before the logging.
    std::lock_guard lock(entry.status->mutex);
    entry.status->status.last_reconciled_at = now_seconds();
  }
  const SeedOutcome& outcome = *seeded;
  // An unchanged list adds up to 0 and logs nothing, so a poll loop that reconciles every cycle
  // does not fill the log.
  if (outcome.added + outcome.rekeyed + outcome.missing + outcome.back > 0)
    log::info(kTarget,
              "Calendar [{}/{}]: calendar list changed: {} added, {} re-keyed, {} "
              "missing, {} back",
              entry.provider_kind, entry.id, outcome.added, outcome.rekeyed, outcome.missing,
              outcome.back);
  // This move empties the list that outcome refers to, so it has to stay the last use.
  return std::move(seeded->pruned_meeting_ids);
}

CalendarResult<std::vector<std::string>>
reconcile_one(ProviderRegistry& registry, const ProviderEntry& entry, database::DbPool& db) {
  if (entry.provider_kind == "eventKit" &&
      eventkit_permission_state(registry) != CalendarPermission::Authorized)
    return std::unexpected(
        CalendarError{"calendar access not granted", CalendarErrorKind::PermissionDenied});
  VORMA_ASSIGN_OR_RETURN(auto calendars, entry.provider->list_calendars());
  return reconcile_connection_calendars(entry, calendars, db);
}

CalendarResult<std::vector<std::string>> reconcile_connection(ProviderRegistry& registry,
                                                              std::string_view connection_id,
                                                              database::DbPool& db) {
  // The entry is held by value, so it stays usable if the registry replaces the connection during
  // the provider request.
  const std::optional<ProviderEntry> entry = registry.find_provider(connection_id);
  if (!entry)
    return unexpected_error(fmt::format("connection {} not found in registry", connection_id));
  return reconcile_one(registry, *entry, db);
}

} // namespace vorma::app::calendar
