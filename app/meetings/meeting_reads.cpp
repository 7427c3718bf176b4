#include "app/meetings/meeting_reads.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/meetings/meeting_copied.h"
#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {

namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// The clause the two library lists share.
constexpr std::string_view kContentKindClause =
    "WHERE state != 'scheduled' AND contentKind = ?1 ORDER BY startedAt DESC";

constexpr std::string_view kEffectiveStart = "COALESCE(scheduledStartAt, startedAt)";
constexpr std::string_view kEffectiveEnd = "COALESCE(scheduledEndAt, endedAt)";

using SteadyClock = std::chrono::steady_clock;

std::chrono::nanoseconds since(SteadyClock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start);
}

Result<LibraryMeeting> library_meeting_from_row(const database::Statement& row) {
  VORMA_ASSIGN_OR_RETURN(auto meeting, meeting_from_row(row));
  VORMA_ASSIGN_OR_RETURN(auto speech, row.get<std::optional<double>>(kMeetingColumnCount));
  VORMA_ASSIGN_OR_RETURN(auto unassigned, row.get<std::optional<double>>(kMeetingColumnCount + 1));
  const auto minutes = unassigned_minutes(meeting.state, speech, unassigned);
  return LibraryMeeting{std::move(meeting), minutes};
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
  if (!*row) return std::optional<Meeting>();
  auto meeting = meeting_from_row(*stmt);
  if (!meeting) return failed(meeting.error());
  return std::optional<Meeting>(std::move(*meeting));
}

Result<std::vector<Meeting>> fetch_promotion_candidates(database::DbPool& pool, double at) {
  constexpr double kTolerance = 300.0;
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to query promotion candidates: {}", writer.error().message);
  auto stmt = (*writer)->prepare_cached(
      fmt::format("SELECT {0} FROM meeting WHERE state = 'scheduled' AND {1} <= ?1 "
                  "AND (({2} IS NOT NULL AND {2} > ?2) OR {1} >= ?3) ORDER BY {1} ASC",
                  kMeetingColumns, kEffectiveStart, kEffectiveEnd));
  if (!stmt) return fail("Failed to prepare fetch_promotion_candidates: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(at + kTolerance, at, at - kTolerance); !bound)
    return fail("Failed to query promotion candidates: {}", bound.error().message);
  return database::collect_rows<Meeting>(*stmt, meeting_from_row, "promotion candidate",
                                         "Failed to query promotion candidates");
}

Result<std::vector<Meeting>> fetch_upcoming_meetings(database::DbPool& pool,
                                                     std::optional<double> window, double now) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query upcoming meetings: {}", reader.error().message);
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
  const Status bound = window ? stmt->bind_all(lower, now + *window) : stmt->bind_all(lower);
  if (!bound) return fail("Failed to query upcoming meetings: {}", bound.error().message);
  return database::collect_rows<Meeting>(*stmt, meeting_from_row, "upcoming meeting",
                                         "Failed to query upcoming meetings");
}

Result<std::vector<Meeting>> fetch_by_content_kind(database::DbPool& pool, std::string_view kind) {
  const auto start = SteadyClock::now();
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query meetings by content kind: {}", reader.error().message);
  const auto lock = since(start);
  const auto query_start = SteadyClock::now();
  auto stmt = (*reader)->prepare_cached(
      fmt::format("SELECT {} FROM meeting {}", kMeetingColumns, kContentKindClause));
  if (!stmt) return fail("Failed to prepare fetch_by_content_kind: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(kind); !bound)
    return fail("Failed to query meetings by content kind: {}", bound.error().message);
  auto meetings = database::collect_rows<Meeting>(*stmt, meeting_from_row, "meeting",
                                                  "Failed to query meetings by content kind");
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
  // Insight figures of a meeting waiting to be recomputed are stale: ignore them.
  auto stmt = (*reader)->prepare_cached(fmt::format(
      "SELECT {}, insightSpeech, insightUnassigned FROM meeting "
      "LEFT JOIN (SELECT meetingId AS insightId, speechSeconds AS insightSpeech, "
      "unassignedSeconds AS insightUnassigned FROM insight_meeting "
      "WHERE meetingId NOT IN (SELECT meetingId FROM insight_dirty)) ON insightId = meeting.id {}",
      kMeetingColumns, kContentKindClause));
  if (!stmt) return fail("Failed to prepare fetch_library_meetings: {}", stmt.error().message);
  // A library holds thousands of these large records: counted first, the
  // list is allocated once at its size instead of being copied as it grows
  // (a count that is off by a concurrent write only costs a reallocation).
  auto count = (*reader)->prepare_cached(
      "SELECT count(*) FROM meeting WHERE state != 'scheduled' AND contentKind = ?1");
  if (!count) return fail("Failed to prepare fetch_library_meetings: {}", count.error().message);
  if (auto bound = count->bind_all("meeting"); !bound)
    return fail("Failed to query library meetings: {}", bound.error().message);
  auto counted = count->step();
  if (!counted) return fail("Failed to query library meetings: {}", counted.error().message);
  const std::int64_t expected = *counted ? count->column_int64(0) : 0;
  count->reset();

  if (auto bound = stmt->bind_all("meeting"); !bound)
    return fail("Failed to query library meetings: {}", bound.error().message);
  std::vector<LibraryMeeting> meetings;
  meetings.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)));
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to query library meetings: {}", more.error().message);
    if (!*more) break;
    auto row = library_meeting_from_row(*stmt);
    if (!row) {
      log::warn(kTarget, "Skipping malformed library row: {}", row.error().message);
      continue;
    }
    meetings.push_back(std::move(*row));
  }
  log::debug(kTarget, "[TIMING] fetch_library_meetings: lock {}, query {} ({} rows)",
             duration_text(lock), duration_text(since(query_start)), meetings.size());
  return meetings;
}

std::optional<std::uint32_t> unassigned_minutes(std::string_view state,
                                                std::optional<double> speech_seconds,
                                                std::optional<double> unassigned_seconds) {
  if (state != "ended" || !speech_seconds || !unassigned_seconds) return std::nullopt;
  const double speech = *speech_seconds;
  const double unassigned = *unassigned_seconds;
  if (!(speech > 0) || !(unassigned >= 120) || !(unassigned / speech >= 0.2)) return std::nullopt;
  const double minutes = std::round(unassigned / 60.0); // halves away from zero
  if (!(minutes > 0)) return 0u;
  if (minutes >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(minutes);
}

Result<std::vector<calendar::MeetingAttendee>>
fetch_meeting_attendees(database::DbPool& pool, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  return calendar::get_meeting_attendees(writer.connection(), meeting_id);
}

Result<bool> meeting_recorded_on_device(database::DbPool& pool, std::string_view meeting_id,
                                        bool skip) {
  if (skip) return false;
  VORMA_ASSIGN_OR_RETURN(auto copied, is_meeting_copied(pool, meeting_id));
  if (copied) return true;
  const auto failed = [&](const Error& e) {
    return fail("Failed to read device of meeting {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto stmt = (*writer)->prepare_cached(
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

Result<std::vector<std::string>> query_strings(database::Connection& conn, std::string_view sql,
                                               std::span<const database::SqlValue> params) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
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
