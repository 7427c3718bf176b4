/*
 * Loads the stored insight rows of a time window and turns them into plain structs. The load
 * functions wrap a private reader in `reading`, so an error says which part failed, and the first
 * error ends the load. Meetings are read first and their speakers attached by a second query over
 * the same window. The *_in_period functions then pick shorter periods out of rows already in
 * memory, without another query.
 */
#include "app/insights/snapshot/rows.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "app/database/connection.h"

namespace vorma::app::insights {
namespace {

using database::Connection;
using database::Statement;

// The LEFT JOIN keeps an insight row whose meeting no longer exists; its title is then null and
// the last column false. read_meeting takes the columns by position, so both must change together.
constexpr std::string_view kMeetingRows =
    "SELECT i.meetingId, i.startedAt, i.endedAt, i.detectedApp, i.speechSeconds, "
    "i.unassignedSeconds, i.speakerCount, m.title, m.id IS NOT NULL "
    "FROM insight_meeting i LEFT JOIN meeting m ON m.id = i.meetingId "
    "WHERE i.startedAt >= ?1 AND i.startedAt < ?2 ORDER BY i.startedAt";

// The join to insight_meeting applies the same window as kMeetingRows. A speaker id without a
// speaker row still comes through, as not the user, without a label, with colour 0 and with the
// last column false. No order is asked for, so none may be relied on within a meeting.
constexpr std::string_view kSpeakerRows =
    "SELECT s.meetingId, s.speakerId, COALESCE(sp.isUser, 0), sp.label, COALESCE(sp.color, 0), "
    "s.wordCount, s.speechSeconds, s.questionCount, s.answerCount, sp.id IS NOT NULL "
    "FROM insight_meeting_speaker s JOIN insight_meeting i ON i.meetingId = s.meetingId "
    "LEFT JOIN speaker sp ON sp.id = s.speakerId "
    "WHERE i.startedAt >= ?1 AND i.startedAt < ?2";

// The end is excluded, so two windows that touch never both hold the same slot.
constexpr std::string_view kBucketRows =
    "SELECT slotStart, targetApp, lengthBucket, dictationCount, wordCount, durationMs "
    "FROM insight_dictation_bucket WHERE slotStart >= ?1 AND slotStart < ?2";

// One slot can have several buckets, for different apps or lengths; DISTINCT reduces them to one
// value.
constexpr std::string_view kDictationDays =
    "SELECT DISTINCT slotStart FROM insight_dictation_bucket ORDER BY slotStart";

// Every speaker the user shares a rollup with, the user included, and the
// earliest such rollup's start.
constexpr std::string_view kFirstMeetings =
    "SELECT s.speakerId, MIN(i.startedAt) "
    "FROM insight_meeting_speaker u JOIN speaker sp ON sp.id = u.speakerId AND sp.isUser = 1 "
    "JOIN insight_meeting_speaker s ON s.meetingId = u.meetingId "
    "JOIN insight_meeting i ON i.meetingId = s.meetingId "
    "GROUP BY s.speakerId";

// Half an hour, for a scheduled item without a usable end.
constexpr double kScheduledFallbackSeconds = 1800;

// Names what was being read in a load's failure.
template <class T> Result<T> reading(std::string_view what, Result<T> loaded) {
  // A success passes through unchanged; only a failure gets the added text, with the inner message
  // kept at its end.
  if (loaded) return loaded;
  return fail("Failed to read insights {}: {}", what, loaded.error().message);
}

// Runs `sql` with the window bound as reals and hands every row to `read`.
template <class Read>
Status each_row(Connection& conn, std::string_view sql, double from, double to, Read&& read) {
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  // Both bounds go in as doubles, in the order of ?1 and ?2, and must be bound before the first
  // step.
  VORMA_TRY(stmt.bind_all(from, to));
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(const bool more, stmt.step());
    if (!more) return {};
    // An error from `read` stops the loop at once, and the remaining rows are not visited.
    VORMA_TRY(read(stmt));
  }
}

Result<InsightMeetingRow> read_meeting(const Statement& row) {
  // The indexes follow the select list of kMeetingRows. A column that cannot be read returns its
  // error, so no half-filled row gets out.
  InsightMeetingRow meeting;
  VORMA_ASSIGN_OR_RETURN(meeting.meeting_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(meeting.started_at, row.get<double>(1));
  VORMA_ASSIGN_OR_RETURN(meeting.ended_at, row.get<double>(2));
  VORMA_ASSIGN_OR_RETURN(meeting.detected_app, row.get<std::optional<std::string>>(3));
  VORMA_ASSIGN_OR_RETURN(meeting.speech_seconds, row.get<double>(4));
  VORMA_ASSIGN_OR_RETURN(meeting.unassigned_seconds, row.get<double>(5));
  VORMA_ASSIGN_OR_RETURN(meeting.speaker_count, row.get<std::int64_t>(6));
  VORMA_ASSIGN_OR_RETURN(meeting.title, row.get<std::optional<std::string>>(7));
  VORMA_ASSIGN_OR_RETURN(meeting.has_meeting, row.get<bool>(8));
  return meeting;
}

// The speaker row and the id of the meeting it belongs to.
Result<std::pair<std::string, InsightSpeakerRow>> read_speaker(const Statement& row) {
  std::pair<std::string, InsightSpeakerRow> out;
  // These names refer to the two halves of `out`, so the assignments below fill the pair that is
  // returned.
  auto& [meeting_id, speaker] = out;
  VORMA_ASSIGN_OR_RETURN(meeting_id, row.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(speaker.speaker_id, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(speaker.is_user, row.get<bool>(2));
  VORMA_ASSIGN_OR_RETURN(speaker.label, row.get<std::optional<std::string>>(3));
  VORMA_ASSIGN_OR_RETURN(speaker.color, row.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(speaker.word_count, row.get<std::int64_t>(5));
  VORMA_ASSIGN_OR_RETURN(speaker.speech_seconds, row.get<double>(6));
  VORMA_ASSIGN_OR_RETURN(speaker.question_count, row.get<std::int64_t>(7));
  VORMA_ASSIGN_OR_RETURN(speaker.answer_count, row.get<std::int64_t>(8));
  VORMA_ASSIGN_OR_RETURN(speaker.known, row.get<bool>(9));
  return out;
}

Result<DictationBucketRow> read_bucket(const Statement& row) {
  DictationBucketRow bucket;
  VORMA_ASSIGN_OR_RETURN(bucket.slot_start, row.get<double>(0));
  VORMA_ASSIGN_OR_RETURN(bucket.target_app, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(const std::int64_t length, row.get<std::int64_t>(2));
  // Keeps the bucket within 0 to 5 whatever is stored: 9 becomes 5 and -2 becomes 0. Clamping
  // before the cast means a huge value cannot wrap around in an int.
  bucket.length_bucket = static_cast<int>(std::clamp<std::int64_t>(length, 0, 5));
  VORMA_ASSIGN_OR_RETURN(bucket.dictation_count, row.get<std::int64_t>(3));
  VORMA_ASSIGN_OR_RETURN(bucket.word_count, row.get<std::int64_t>(4));
  VORMA_ASSIGN_OR_RETURN(bucket.duration_ms, row.get<std::int64_t>(5));
  return bucket;
}

Result<std::vector<InsightMeetingRow>> read_meetings(Connection& conn, double from, double to) {
  std::vector<InsightMeetingRow> meetings;
  VORMA_TRY(each_row(conn, kMeetingRows, from, to, [&](const Statement& row) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto meeting, read_meeting(row));
    meetings.push_back(std::move(meeting));
    return {};
  }));
  return meetings;
}

// Attaches the window's speaker rows to their meetings, in query order;
// a row whose meeting was not loaded is dropped.
Status attach_speakers(Connection& conn, double from, double to,
                       std::vector<InsightMeetingRow>& meetings) {
  // The keys are views into the meeting_id strings, so `meetings` must not grow or be reordered
  // while this map is in use. Adding to a meeting's speakers leaves its id where it is.
  std::unordered_map<std::string_view, std::size_t> position;
  position.reserve(meetings.size());
  for (std::size_t i = 0; i < meetings.size(); ++i)
    position.emplace(meetings[i].meeting_id, i);
  // The window must be the one the meetings were loaded with; with a narrower one, some meetings
  // would silently lack speakers.
  return each_row(conn, kSpeakerRows, from, to, [&](const Statement& row) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto read, read_speaker(row));
    if (const auto it = position.find(read.first); it != position.end())
      meetings[it->second].speakers.push_back(std::move(read.second));
    return {};
  });
}

Result<std::vector<DictationBucketRow>> read_buckets(Connection& conn, double from, double to) {
  std::vector<DictationBucketRow> buckets;
  VORMA_TRY(each_row(conn, kBucketRows, from, to, [&](const Statement& row) -> Status {
    VORMA_ASSIGN_OR_RETURN(auto bucket, read_bucket(row));
    buckets.push_back(std::move(bucket));
    return {};
  }));
  return buckets;
}

Result<std::vector<ScheduledItem>> read_all_scheduled(Statement& query) {
  // The query arrives prepared and with its values bound, so this only steps through it to the
  // end.
  std::vector<ScheduledItem> items;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(const bool more, query.step());
    if (!more) return items;
    VORMA_ASSIGN_OR_RETURN(auto item, read_scheduled_row(query));
    items.push_back(std::move(item));
  }
}

Result<std::vector<double>> read_dictation_days(Connection& conn) {
  // Covers all stored slots and not just a window; the days come out in ascending order.
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(kDictationDays));
  std::vector<double> days;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(const bool more, stmt.step());
    if (!more) return days;
    VORMA_ASSIGN_OR_RETURN(const double day, stmt.get<double>(0));
    days.push_back(day);
  }
}

Result<FirstMeetings> read_first_meetings(Connection& conn) {
  // Looks at the whole history, as a first meeting may lie long before the period shown; limited
  // to a window, old acquaintances would look new.
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(kFirstMeetings));
  FirstMeetings first;
  for (;;) {
    VORMA_ASSIGN_OR_RETURN(const bool more, stmt.step());
    if (!more) return first;
    VORMA_ASSIGN_OR_RETURN(auto speaker_id, stmt.get<std::string>(0));
    VORMA_ASSIGN_OR_RETURN(const double started_at, stmt.get<double>(1));
    // GROUP BY yields one row for each speaker, so emplace never meets an id it already holds.
    first.emplace(std::move(speaker_id), started_at);
  }
}

} // namespace

Result<std::vector<InsightMeetingRow>> load_insight_rows(Connection& conn, double from, double to) {
  // Has to come before the speakers, which are matched to the meetings by id.
  VORMA_ASSIGN_OR_RETURN(auto meetings, reading("meetings", read_meetings(conn, from, to)));
  // If this fails the whole load fails, so a caller never gets meetings whose speakers are only
  // partly filled in.
  VORMA_TRY(reading("speakers", attach_speakers(conn, from, to, meetings)));
  return meetings;
}

Result<std::vector<DictationBucketRow>> load_dictation_buckets(Connection& conn, double from,
                                                               double to) {
  return reading("dictations", read_buckets(conn, from, to));
}

// Expects title, start and end as columns 0, 1 and 2, so each query handed to
// collect_scheduled_rows must select them in that order.
Result<ScheduledItem> read_scheduled_row(const Statement& row) {
  ScheduledItem item;
  VORMA_ASSIGN_OR_RETURN(item.title, row.get<std::optional<std::string>>(0));
  VORMA_ASSIGN_OR_RETURN(item.start, row.get<double>(1));
  VORMA_ASSIGN_OR_RETURN(const auto scheduled_end, row.get<std::optional<double>>(2));
  // An end that is null, equal to the start or before it is replaced: a start of 36000 with an end
  // of 36000 gives 37800, while an end of 36900 is kept.
  item.end = scheduled_end && *scheduled_end > item.start ? *scheduled_end
                                                          : item.start + kScheduledFallbackSeconds;
  return item;
}

Result<std::vector<ScheduledItem>> collect_scheduled_rows(Statement& query) {
  return reading("scheduled meetings", read_all_scheduled(query));
}

Result<std::vector<double>> load_dictation_days(Connection& conn) {
  return reading("dictation days", read_dictation_days(conn));
}

Result<FirstMeetings> load_first_meetings(Connection& conn) {
  return reading("first meetings", read_first_meetings(conn));
}

// The result points into `rows`, which must outlive it and must not be resized meanwhile. The
// order of `rows` is kept.
std::vector<const InsightMeetingRow*> meetings_in_period(const std::vector<InsightMeetingRow>& rows,
                                                         double start, double end) {
  std::vector<const InsightMeetingRow*> inside;
  for (const InsightMeetingRow& row : rows)
    if (start <= row.started_at && row.started_at < end) inside.push_back(&row);
  return inside;
}

std::vector<const DictationBucketRow*>
buckets_in_period(const std::vector<DictationBucketRow>& rows, double start, double end) {
  // Follows the same rule as meetings_in_period, applied to the slot's start: a slot that begins
  // inside counts in full, and the pointers are good only as long as `rows` stays as it is.
  std::vector<const DictationBucketRow*> inside;
  for (const DictationBucketRow& row : rows)
    if (start <= row.slot_start && row.slot_start < end) inside.push_back(&row);
  return inside;
}

} // namespace vorma::app::insights
