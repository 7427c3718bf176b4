/*
 * Reads meetings, and yes-or-no facts about them, from the database. The pool-based queries check
 * out a reader, prepare a cached statement, bind values in placeholder order and turn rows into
 * records; a database error comes back as a failed result, while a missing row is an ordinary
 * answer. The library list is the involved one: in one transaction it loads insight figures into a
 * map, then reads the meetings and joins the two in memory, and it sorts after the commit. SQL
 * fragments for listing and effective times are reused, so their users agree on those rules.
 */
#include "app/meetings/meeting_reads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/store/received.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {

namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// The rows the two library lists share: not scheduled, of one content kind.
constexpr std::string_view kListed = "state != 'scheduled' AND contentKind = ?1";

// A failed import held while its rerun runs (the import recovery's note on
// it names the rerun): the rerun's meeting stands for it in the list.
constexpr std::string_view kHeldForRerun =
    "(state = 'failed' AND EXISTS (SELECT 1 FROM sync_state "
    "WHERE k = 'import_source:' || meeting.id AND substr(v, 1, 10) = 'rerunning:'))";

// The scheduled time wins, and the recorded one stands in where it is NULL. With both missing the
// result is NULL, which the promotion query tests for on the end time.
constexpr std::string_view kEffectiveStart = "COALESCE(scheduledStartAt, startedAt)";
constexpr std::string_view kEffectiveEnd = "COALESCE(scheduledEndAt, endedAt)";

using SteadyClock = std::chrono::steady_clock;

// The steady clock does not follow changes to the system time, so the timings cannot come out
// negative.
std::chrono::nanoseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start);
}

// A meeting's insight figures (speech and unassigned seconds), or why they
// cannot be read, which makes the meeting's row malformed.
using InsightFigures = Result<std::pair<std::optional<double>, std::optional<double>>>;

// By meeting id, the figures of the meetings that are not waiting to be
// recomputed: those of a meeting listed in insight_dirty are stale. The few
// dirty ids are read apart and skipped here, which costs far less than
// having SQLite test every figure row against them.
Result<std::unordered_map<std::string, InsightFigures>>
fresh_insight_figures(database::Connection& conn) {
  // The caller has already opened a transaction on this connection, so the dirty ids and the
  // figures come from the same state of the database. The error texts name the caller because this
  // is one step of its query.
  auto dirty = conn.prepare_cached("SELECT meetingId FROM insight_dirty");
  auto stmt = conn.prepare_cached(
      "SELECT meetingId, speechSeconds AS insightSpeech, unassignedSeconds AS insightUnassigned "
      "FROM insight_meeting");
  if (!dirty) return fail("Failed to prepare fetch_library_meetings: {}", dirty.error().message);
  if (!stmt) return fail("Failed to prepare fetch_library_meetings: {}", stmt.error().message);
  std::unordered_set<std::string> stale;
  for (;;) {
    auto more = dirty->step();
    if (!more) return fail("Failed to query library meetings: {}", more.error().message);
    if (!*more) break;
    // The id is copied into a string, since SQLite's column text does not outlive the next step.
    stale.emplace(dirty->column_text(0));
  }
  std::unordered_map<std::string, InsightFigures> figures;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query library meetings: {}", more.error().message);
    if (!*more) break;
    std::string id(stmt->column_text(0));
    // A stale meeting is left out of the map. The caller then finds no entry and lists the meeting
    // without minutes, which differs from an entry holding an error.
    if (!stale.empty() && stale.contains(id)) continue;
    auto speech = stmt->get<std::optional<double>>(1);
    // If the speech column fails, its error is carried over into `unassigned`, so the error taken
    // below is the right one whichever column failed.
    auto unassigned = speech ? stmt->get<std::optional<double>>(2) : speech;
    InsightFigures read = speech && unassigned ? InsightFigures(std::pair(*speech, *unassigned))
                                               : std::unexpected(unassigned.error());
    // A read error is stored under its meeting and does not end the loop, so one bad figure costs
    // one library row and not the whole list.
    figures.emplace(std::move(id), std::move(read));
  }
  return figures;
}

// Newest first, ties in their order; each row moves once (the rows are large
// and many), following the cycles of the sorted order.
void sort_newest_first(std::vector<LibraryMeeting>& rows) {
  // After the sort, order[i] is the old index of the row that belongs at i. Start times 10, 30, 20
  // give order 1, 2, 0. Sorting indexes keeps the wide rows still until their final places are
  // known.
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return rows[a].meeting.started_at > rows[b].meeting.started_at;
  });
  std::vector<bool> placed(rows.size());
  for (std::size_t start = 0; start < rows.size(); ++start) {
    if (placed[start]) continue;
    // Lifting out the first row of a cycle leaves a gap to fill. With order 1, 2, 0, row 0 is
    // held, row 1 moves to 0, row 2 moves to 1, and the held row lands at 2.
    LibraryMeeting held = std::move(rows[start]);
    for (std::size_t at = start;;) {
      // Marking each position of the cycle keeps the outer loop from starting the same cycle again
      // and undoing the moves.
      placed[at] = true;
      const std::size_t from = order[at];
      // The cycle closes when the wanted row is the held one, whose old slot has been overwritten
      // by now. A row already in place closes at once, without being assigned to itself.
      if (from == start) {
        rows[at] = std::move(held);
        break;
      }
      rows[at] = std::move(rows[from]);
      at = from;
    }
  }
}

} // namespace

Result<std::optional<Meeting>> fetch_meeting(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to fetch meeting {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {} FROM meeting WHERE id = ?1", kMeetingColumns));
  if (!stmt) return fail("Failed to prepare fetch_meeting: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // An unknown id is a success with an empty optional, so callers must check both the result and
  // the optional. A row that exists but cannot be decoded is a failure.
  if (!*row) return std::optional<Meeting>();
  auto meeting = meeting_from_row(*stmt);
  if (!meeting) return failed(meeting.error());
  return std::optional<Meeting>(std::move(*meeting));
}

// Finds scheduled meetings that could be the one starting at `at`, earliest first. The start may
// lie at most 300 seconds ahead; beyond that, either the end is still to come or the start is at
// most 300 seconds past. For `at` 1000, a start of 600 qualifies with an end of 1200 but not with
// an end of 900 or none, while a start of 800 qualifies whatever its end.
Result<std::vector<Meeting>> fetch_promotion_candidates(database::DbPool& pool, double at) {
  constexpr double kTolerance = 300.0;
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query promotion candidates: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {0} FROM meeting WHERE state = 'scheduled' AND {1} <= ?1 "
                  "AND (({2} IS NOT NULL AND {2} > ?2) OR {1} >= ?3) ORDER BY {1} ASC",
                  kMeetingColumns, kEffectiveStart, kEffectiveEnd));
  if (!stmt) return fail("Failed to prepare fetch_promotion_candidates: {}", stmt.error().message);
  // The order must match the placeholders: latest start, the moment itself, then the earliest
  // start accepted without a future end.
  if (auto bound = stmt->bind_all(at + kTolerance, at, at - kTolerance); !bound)
    return fail("Failed to query promotion candidates: {}", bound.error().message);
  return database::collect_rows<Meeting>(*stmt, meeting_from_row, "promotion candidate",
                                         "Failed to query promotion candidates");
}

Result<std::vector<Meeting>> fetch_upcoming_meetings(database::DbPool& pool,
                                                     std::optional<double> window, double now) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query upcoming meetings: {}", reader.error().message);
  // Meetings up to half an hour past their start still count as upcoming. With `now` 10000 and a
  // window of 3600, starts strictly between 8200 and 13600 are returned; without a window there is
  // no upper limit.
  const double lower = now - 1800.0;
  const std::string sql =
      window ? fmt::format("SELECT {0} FROM meeting WHERE state = 'scheduled' AND {1} > ?1 "
                           "AND {1} < ?2 ORDER BY {1} ASC",
                           kMeetingColumns, kEffectiveStart)
             : fmt::format("SELECT {0} FROM meeting WHERE state = 'scheduled' AND {1} > ?1 "
                           "ORDER BY {1} ASC",
                           kMeetingColumns, kEffectiveStart);
  auto stmt = (*reader)->prepare_cached(sql);
  if (!stmt) return fail("Failed to prepare fetch_upcoming_meetings: {}", stmt.error().message);
  // The number of bound values has to follow the SQL chosen above, as the text without a window
  // has no second placeholder.
  const Status bound = window ? stmt->bind_all(lower, now + *window) : stmt->bind_all(lower);
  if (!bound) return fail("Failed to query upcoming meetings: {}", bound.error().message);
  return database::collect_rows<Meeting>(*stmt, meeting_from_row, "upcoming meeting",
                                         "Failed to query upcoming meetings");
}

Result<std::vector<Meeting>> fetch_by_content_kind(database::DbPool& pool, std::string_view kind) {
  const auto start = SteadyClock::now();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query meetings by content kind: {}", reader.error().message);
  // Measures only the wait for a reader; the query has its own start time below, so the log tells
  // pool contention from slow SQL.
  const auto lock = since(start);
  const auto query_start = SteadyClock::now();
  // The held-import fragment refers to `meeting.id`, so the table must keep its own name here and
  // not be given an alias. The content kind is the only bound value, taken by the listing
  // fragment.
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {} FROM meeting WHERE {} AND NOT {} ORDER BY startedAt DESC",
                  kMeetingColumns, kListed, kHeldForRerun));
  if (!stmt) return fail("Failed to prepare fetch_by_content_kind: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(kind); !bound)
    return fail("Failed to query meetings by content kind: {}", bound.error().message);
  auto meetings = database::collect_rows<Meeting>(*stmt, meeting_from_row, "meeting",
                                                  "Failed to query meetings by content kind");
  // A failed read returns before the timing line, which needs the row count.
  if (!meetings) return meetings;
  log::debug(kTarget, "[TIMING] fetch_by_content_kind({}): lock {}, query {} ({} rows)", kind,
             duration_text(lock), duration_text(since(query_start)), meetings->size());
  return meetings;
}

Result<std::vector<LibraryMeeting>> fetch_library_meetings(database::DbPool& pool) {
  const auto start = SteadyClock::now();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query library meetings: {}", reader.error().message);
  const auto lock = since(start);
  const auto query_start = SteadyClock::now();
  // Thousands of large rows: the figures are joined and the rows ordered
  // here, at a fraction of what a join and sort of the wide rows cost SQLite,
  // all in one snapshot.
  auto snapshot = (*reader)->begin();
  if (!snapshot) return fail("Failed to query library meetings: {}", snapshot.error().message);
  // Loaded before the meetings so that each row can be matched by id as it is read. A failure here
  // ends the whole fetch.
  VORMA_ASSIGN_OR_RETURN(auto figures, fresh_insight_figures(**reader));
  // The whole table's count (SQLite reads it off the tree's pages, not the
  // rows) bounds the list, so it is allocated once.
  auto count = (*reader)->prepare_cached("SELECT count(*) FROM meeting");
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {} FROM meeting WHERE {}", kMeetingColumns, kListed));
  if (!count) return fail("Failed to prepare fetch_library_meetings: {}", count.error().message);
  if (!stmt) return fail("Failed to prepare fetch_library_meetings: {}", stmt.error().message);
  auto counted = count->step();
  if (!counted) return fail("Failed to query library meetings: {}", counted.error().message);
  // The count takes in scheduled meetings and other content kinds too, so it may exceed the list
  // but not fall short of it: both queries run in the same snapshot.
  const std::int64_t rows = *counted ? count->column_int64(0) : 0;
  // One step leaves the statement standing on its row, so it is reset to close its cursor before
  // the transaction ends.
  count->reset();

  if (auto bound = stmt->bind_all("meeting"); !bound)
    return fail("Failed to query library meetings: {}", bound.error().message);
  std::vector<LibraryMeeting> meetings;
  // A negative value would turn into a huge size in the cast, so it is raised to zero first.
  meetings.reserve(static_cast<std::size_t>(std::max<std::int64_t>(rows, 0)));
  for (;;) {
    auto more = stmt->step();
    // An error from stepping ends the fetch, since the rest of the rows cannot be reached. A row
    // that was reached but cannot be decoded is only logged and skipped.
    if (!more) return fail("Failed to query library meetings: {}", more.error().message);
    if (!*more) break;
    auto meeting = meeting_from_row(*stmt);
    if (!meeting) {
      log::warn(kTarget, "Skipping malformed library row: {}", meeting.error().message);
      continue;
    }
    std::optional<std::uint32_t> minutes;
    // No entry means the figures are stale or do not exist, and the meeting is listed with no
    // minutes. An entry holding an error drops the meeting from the list.
    if (auto found = figures.find(meeting->id); found != figures.end()) {
      if (!found->second) {
        log::warn(kTarget, "Skipping malformed library row: {}", found->second.error().message);
        continue;
      }
      minutes = unassigned_minutes(meeting->state, found->second->first, found->second->second);
    }
    // The minutes are worked out before this line because the meeting's id and state are moved
    // away with it.
    meetings.emplace_back(std::move(*meeting), minutes);
  }
  stmt->reset();
  if (auto ended = database::commit_transaction(*snapshot); !ended)
    return fail("Failed to query library meetings: {}", ended.error().message);
  // The rows are in memory by now, so the sort runs after the commit and does not lengthen the
  // transaction.
  sort_newest_first(meetings);
  log::debug(kTarget, "[TIMING] fetch_library_meetings: lock {}, query {} ({} rows)",
             duration_text(lock), duration_text(since(query_start)), meetings.size());
  return meetings;
}

// Gives whole minutes of unassigned speech once there is enough to matter: an ended meeting, at
// least 120 seconds, and at least a fifth of all speech. With 600 seconds of speech, 150
// unassigned is a quarter and 2.5 minutes, which rounds to 3. With 1000 seconds of speech the same
// 150 is only 0.15 and gives nothing.
std::optional<std::uint32_t> unassigned_minutes(std::string_view state,
                                                std::optional<double> speech_seconds,
                                                std::optional<double> unassigned_seconds) {
  if (state != "ended" || !speech_seconds || !unassigned_seconds) return std::nullopt;
  const double speech = *speech_seconds;
  const double unassigned = *unassigned_seconds;
  // The comparisons are negated so that NaN, for which each of them is false, is turned away too.
  // Speech is tested first, which keeps the division from having a zero divisor.
  if (!(speech > 0) || !(unassigned >= 120) || !(unassigned / speech >= 0.2)) return std::nullopt;
  const double minutes = std::round(unassigned / 60.0); // halves away from zero
  if (!(minutes > 0)) return 0u;
  // Converting a double beyond the range of the target integer is undefined behaviour, so large
  // values, infinity included, are capped before the cast.
  if (minutes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(minutes);
}

Result<std::vector<calendar::MeetingAttendee>>
fetch_meeting_attendees(database::DbPool& pool, std::string_view meeting_id) {
  // The reader stays checked out until the attendee query returns, as that works on its
  // connection. Errors are passed on without added context.
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  return calendar::get_meeting_attendees(reader.connection(), meeting_id);
}

// True if the meeting is marked as copied or its row has a recordedOn value. `skip` answers false
// without touching the database, and an unknown id that is not copied also gives false.
Result<bool> meeting_recorded_on_device(database::DbPool& pool, std::string_view meeting_id,
                                        bool skip) {
  if (skip) return false;
  // Asked before this function checks out its own reader, so it does not hold one during the call.
  // An error from here is returned as it is, without the device message used below.
  VORMA_ASSIGN_OR_RETURN(auto copied, speaker::store::is_meeting_copied(pool, meeting_id));
  if (copied) return true;
  const auto failed = [&](const Error& e) {
    return fail("Failed to read device of meeting {}: {}", meeting_id, e.message);
  };
  auto reader = pool.checkout_reader();
  if (!reader) return failed(reader.error());
  auto stmt = (*reader)->prepare_cached(
      "SELECT EXISTS (SELECT 1 FROM meeting WHERE id = ?1 AND recordedOn IS NOT NULL)");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto row = stmt->step();
  if (!row) return failed(row.error());
  if (!*row) return false;
  auto recorded = stmt->get<bool>(0);
  if (!recorded) return failed(recorded.error());
  return *recorded;
}

Result<bool> recording_started_after(database::DbPool& pool, double at) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to read the latest recording: {}", reader.error().message);
  // Rows that are both imported by source and of the import kind do not count; either one alone
  // does. IS NOT treats NULL as an ordinary value, so a row with no source still counts, where <>
  // would yield NULL and could drop it.
  auto later = database::query_value<bool>(
      reader->connection(),
      "SELECT EXISTS (SELECT 1 FROM meeting WHERE state <> 'scheduled' AND startedAt > ?1 "
      "AND (source IS NOT 'imported' OR contentKind IS NOT 'import'))",
      at);
  if (!later) return fail("Failed to read the latest recording: {}", later.error().message);
  return later->value_or(false);
}

// Runs on the caller's connection, and so inside any transaction open there. Only the first column
// is read, in the order the SQL gives; no rows is an empty list, and an error at any row discards
// the values gathered so far.
Result<std::vector<std::string>> query_strings(database::Connection& conn, std::string_view sql,
                                               std::span<const database::SqlValue> params) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  // The parameters are bound by position, so the span must follow the order of the placeholders in
  // `sql`.
  VORMA_TRY(stmt.bind_list(params));
  std::vector<std::string> values;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(auto more, stmt.step());
    if (!more) break;
    VORMA_ASSIGN_OR_RETURN(auto value, stmt.get<std::string>(0));
    values.push_back(std::move(value));
  }
  return values;
}

} // namespace vorma::app::meetings
