#include "app/calendar/calendar_source_seed.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/stale_scheduled.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar {
using database::Connection;
using database::DbPool;
using database::numbered_placeholders;
using database::SqlValue;
using database::worded;

namespace {

using calendar::ProviderCalendar;

// The listed ids as ?2.. after the connection's ?1, or '' for an empty list,
// so that every stored calendar counts as vanished.
std::string listed_ids(const std::vector<ProviderCalendar>& calendars) {
  return calendars.empty() ? std::string("''") : numbered_placeholders(calendars.size(), 2);
}

std::vector<SqlValue> connection_and_ids(std::string_view connection_id,
                                         const std::vector<ProviderCalendar>& calendars) {
  std::vector<SqlValue> values{std::string(connection_id)};
  for (const ProviderCalendar& calendar : calendars)
    values.emplace_back(calendar.id);
  return values;
}

// Deletes the unannotated scheduled meetings of calendars the list no
// longer names; gives their ids.
Result<std::vector<std::string>>
prune_unlisted_meetings(Connection& conn, std::string_view connection_id,
                        const std::vector<ProviderCalendar>& calendars) {
  constexpr std::string_view kFailed = "Failed to prune scheduled meetings for vanished calendars";
  const std::string sql = fmt::format(
      "DELETE FROM meeting WHERE source = 'calendar' AND state = 'scheduled' "
      "AND calendarConnectionId = ?1 AND calendarId NOT IN ({}) AND NOT {} RETURNING id",
      listed_ids(calendars), meetings::kAnnotatedMeetingCondition);
  VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kFailed, conn.prepare(sql)));
  VORMA_TRY(worded(kFailed, stmt.bind_list(connection_and_ids(connection_id, calendars))));
  return worded(kFailed, collect_first_texts(stmt));
}

// Marks the stored calendars the list no longer names as missing; rows
// already missing keep their first time. Gives how many it marked.
Result<std::uint64_t> retire_unlisted(Connection& conn, std::string_view connection_id,
                                      const std::vector<ProviderCalendar>& calendars, double now) {
  constexpr std::string_view kFailed = "Failed to retire missing calendar_source_state rows";
  // ?1 the connection, ?2.. the listed ids, then the time.
  const std::string ids = listed_ids(calendars);
  const std::string sql =
      fmt::format("UPDATE calendar_source_state SET missingSince = ?{}, syncCursor = NULL "
                  "WHERE connectionId = ?1 AND missingSince IS NULL AND calendarId NOT IN ({})",
                  calendars.size() + 2, ids);
  std::vector<SqlValue> values = connection_and_ids(connection_id, calendars);
  values.emplace_back(now);

  VORMA_ASSIGN_OR_RETURN(auto stmt, worded(kFailed, conn.prepare(sql)));
  VORMA_TRY(worded(kFailed, stmt.bind_list(values)));
  VORMA_ASSIGN_OR_RETURN(auto changed, worded(kFailed, stmt.run()));
  return static_cast<std::uint64_t>(changed);
}

struct StoredRow {
  bool missing = false;
};

Result<std::optional<StoredRow>> stored_row(Connection& conn, std::string_view connection_id,
                                            std::string_view calendar_id) {
  constexpr std::string_view kFailed = "Failed to read calendar_source_state";
  VORMA_ASSIGN_OR_RETURN(
      auto stmt,
      worded(kFailed, conn.prepare_cached("SELECT missingSince FROM calendar_source_state "
                                          "WHERE connectionId = ?1 AND calendarId = ?2")));
  VORMA_TRY(worded(kFailed, stmt.bind_all(connection_id, calendar_id)));
  VORMA_ASSIGN_OR_RETURN(bool found, worded(kFailed, stmt.step()));
  if (!found) return std::optional<StoredRow>();
  VORMA_ASSIGN_OR_RETURN(auto missing_since, worded(kFailed, stmt.get<std::optional<double>>(0)));
  return std::optional<StoredRow>(StoredRow{.missing = missing_since.has_value()});
}

struct Predecessor {
  std::string calendar_id;
  bool selected = true;
};

// The vanished calendar a new id takes over: same label, and the same source
// label (or none stored), the exact match first, then the most recently
// vanished. Two equally good rows that disagree on `selected` give none.
// Calendars named in the list are present, not vanished, even while their own
// row still waits to be marked back, so they are never taken over.
Result<std::optional<Predecessor>> find_predecessor(Connection& conn,
                                                    std::string_view connection_id,
                                                    const ProviderCalendar& calendar,
                                                    const std::vector<ProviderCalendar>& listed) {
  if (!calendar.source_label) return std::optional<Predecessor>();
  auto stmt = conn.prepare_cached(
      "SELECT calendarId, selected, calendarSourceLabel IS ?3 AS exact, missingSince "
      "FROM calendar_source_state "
      "WHERE connectionId = ?1 AND missingSince IS NOT NULL AND calendarLabel = ?2 "
      "AND (calendarSourceLabel = ?3 OR calendarSourceLabel IS NULL) "
      "ORDER BY exact DESC, missingSince DESC, calendarId ASC");
  if (!stmt) return worded("Failed to prepare the retired calendar lookup", stmt.error());

  constexpr std::string_view kFailed = "Failed to look up a retired calendar";
  struct Retired {
    std::string calendar_id;
    bool selected;
    bool exact;
    double missing_since;
  };
  std::vector<Retired> rows;
  VORMA_TRY(worded(kFailed, stmt->bind_all(connection_id, calendar.label, *calendar.source_label)));
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(bool more, worded(kFailed, stmt->step()));
    if (!more) break;
    Retired row{};
    VORMA_ASSIGN_OR_RETURN(row.calendar_id, worded(kFailed, stmt->get<std::string>(0)));
    VORMA_ASSIGN_OR_RETURN(row.selected, worded(kFailed, stmt->get<bool>(1)));
    VORMA_ASSIGN_OR_RETURN(row.exact, worded(kFailed, stmt->get<bool>(2)));
    VORMA_ASSIGN_OR_RETURN(row.missing_since, worded(kFailed, stmt->get<double>(3)));
    const bool is_listed = std::ranges::any_of(
        listed, [&](const ProviderCalendar& c) { return c.id == row.calendar_id; });
    if (!is_listed) rows.push_back(std::move(row));
  }
  if (rows.empty()) return std::optional<Predecessor>();

  const Retired& best = rows.front();
  const bool ambiguous = std::ranges::any_of(rows, [&](const Retired& other) {
    return other.exact == best.exact && other.missing_since == best.missing_since &&
           other.selected != best.selected;
  });
  if (ambiguous) return std::optional<Predecessor>();
  return std::optional<Predecessor>(
      Predecessor{.calendar_id = best.calendar_id, .selected = best.selected});
}

// Brings one listed calendar's row up to date, counting what it did.
Status seed_one(Connection& conn, std::string_view connection_id, const ProviderCalendar& calendar,
                const std::vector<ProviderCalendar>& listed, SeedOutcome& outcome) {
  VORMA_ASSIGN_OR_RETURN(auto stored, stored_row(conn, connection_id, calendar.id));
  if (stored) {
    // The user's `selected` stays as they set it.
    VORMA_TRY(worded("Failed to refresh calendar_source_state",
                     run_statement(conn,
                                   "UPDATE calendar_source_state SET calendarLabel = ?3, "
                                   "calendarSourceLabel = ?4, isPrimary = ?5, "
                                   "missingSince = NULL "
                                   "WHERE connectionId = ?1 AND calendarId = ?2",
                                   connection_id, calendar.id, calendar.label,
                                   calendar.source_label, calendar.is_primary)));
    if (stored->missing) ++outcome.back;
    return {};
  }

  VORMA_ASSIGN_OR_RETURN(auto predecessor, find_predecessor(conn, connection_id, calendar, listed));
  const bool selected = predecessor ? predecessor->selected : calendar.selected;
  VORMA_TRY(worded("Failed to insert calendar_source_state",
                   run_statement(conn,
                                 "INSERT INTO calendar_source_state (connectionId, "
                                 "calendarId, calendarLabel, calendarSourceLabel, "
                                 "selected, isPrimary) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                 connection_id, calendar.id, calendar.label, calendar.source_label,
                                 selected, calendar.is_primary)));
  if (!predecessor) {
    ++outcome.added;
    return {};
  }
  VORMA_TRY(worded("Failed to drop a re-keyed calendar's old row",
                   run_statement(conn,
                                 "DELETE FROM calendar_source_state "
                                 "WHERE connectionId = ?1 AND calendarId = ?2",
                                 connection_id, predecessor->calendar_id)));
  ++outcome.rekeyed;
  return {};
}

} // namespace

Result<SeedOutcome> seed_calendar_source_states(DbPool& db, std::string_view connection_id,
                                                const std::vector<ProviderCalendar>& calendars,
                                                bool keep_meetings) {
  constexpr std::string_view kBegin = "Failed to begin seed_calendar_source_states tx";
  auto writer = db.lock_writer();
  if (!writer) return worded(kBegin, writer.error());
  VORMA_ASSIGN_OR_RETURN(auto tx, worded(kBegin, writer->connection().begin()));
  Connection& conn = tx.connection();

  SeedOutcome outcome;
  // Meetings are pruned against the new list before any row changes.
  if (!keep_meetings) {
    VORMA_ASSIGN_OR_RETURN(outcome.pruned_meeting_ids,
                           prune_unlisted_meetings(conn, connection_id, calendars));
  }
  // Rows are retired before the list is walked, so that a calendar whose id
  // changed finds its old row among the retired ones.
  VORMA_ASSIGN_OR_RETURN(outcome.missing,
                         retire_unlisted(conn, connection_id, calendars, now_seconds()));
  for (const ProviderCalendar& calendar : calendars)
    VORMA_TRY(seed_one(conn, connection_id, calendar, calendars, outcome));
  VORMA_TRY(worded("Failed to commit seed_calendar_source_states", commit_transaction(tx)));
  return outcome;
}

} // namespace vorma::app::calendar
