// The shared reads over meeting rows: one meeting by id, the scheduled
// meetings a starting recording may bind to, the upcoming list, the library
// lists, a meeting's attendees, whether a meeting came from another device,
// and a helper that collects one text column.
//
//   auto meeting = fetch_meeting(pool, id);        // Result<std::optional<Meeting>>
//   auto library = fetch_library_meetings(pool);   // newest first
//
// Each borrows one connection for its own length and blocks: run it on the
// blocking pool. List reads leave out, with a warning, rows that do not map.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/attendees.h"
#include "app/database/connection.h"
#include "app/meetings/meeting.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// On a reader. Nothing when no row has the id. Failures: "Failed to prepare
// fetch_meeting: {}", "Failed to fetch meeting {id}: {}" (a malformed row too).
Result<std::optional<Meeting>> fetch_meeting(database::DbPool& pool, std::string_view meeting_id);

// On a reader: scheduled meetings from 5 minutes before their start until
// their end (or, without an end, until 5 minutes after their start) around
// `at`, earliest effective start first. Failures: "Failed to prepare
// fetch_promotion_candidates: {}", "Failed to query promotion candidates: {}".
Result<std::vector<Meeting>> fetch_promotion_candidates(database::DbPool& pool, double at);

// On a reader: scheduled meetings whose effective start lies after half an
// hour before `now` and, with a window, before `now` + window (both bounds
// strict), earliest first. Failures: "Failed to prepare fetch_upcoming_meetings:
// {}", "Failed to query upcoming meetings: {}".
Result<std::vector<Meeting>> fetch_upcoming_meetings(database::DbPool& pool,
                                                     std::optional<double> window,
                                                     double now = now_seconds());

// On a reader: the non-scheduled meetings of content kind `kind` ('meeting'
// or 'import'), newest first; a failed import whose rerun runs is left out.
// Failures: "Failed to prepare fetch_by_content_kind: {}", "Failed to query
// meetings by content kind: {}".
Result<std::vector<Meeting>> fetch_by_content_kind(database::DbPool& pool, std::string_view kind);

// On a reader: the library list (content kind 'meeting', not scheduled),
// newest first, each with its unassigned-minutes figure. Failures: "Failed to
// prepare fetch_library_meetings: {}", "Failed to query library meetings: {}".
Result<std::vector<LibraryMeeting>> fetch_library_meetings(database::DbPool& pool);

// The figure shown beside a library row: only for an 'ended' meeting with
// speech > 0 s, at least 120 s unassigned and unassigned / speech >= 0.2;
// then round(unassigned / 60), halves away from zero, clamped to 32 bits.
std::optional<std::uint32_t> unassigned_minutes(std::string_view state,
                                                std::optional<double> speech_seconds,
                                                std::optional<double> unassigned_seconds);

// On a reader: the meeting's calendar attendees, or their read's error.
Result<std::vector<calendar::MeetingAttendee>> fetch_meeting_attendees(database::DbPool& pool,
                                                                       std::string_view meeting_id);

// Whether the meeting came from another device: copied from one, or recorded
// on a phone or watch. `skip` answers false without reading. Failures: the
// copy record's read, "Failed to read device of meeting {id}: {}".
Result<bool> meeting_recorded_on_device(database::DbPool& pool, std::string_view meeting_id,
                                        bool skip);

// On a reader: whether a recording (not an import, not a scheduled meeting)
// started after `at`. Failure: "Failed to read the latest recording: {}".
Result<bool> recording_started_after(database::DbPool& pool, double at);

// Runs one statement with positional parameters on `conn` and gives column 0
// of every row as text, in row order; the first error of any kind (a
// parameter count that does not match included) fails the call.
Result<std::vector<std::string>> query_strings(database::Connection& conn, std::string_view sql,
                                               std::span<const database::SqlValue> params);

} // namespace vorma::app::meetings
