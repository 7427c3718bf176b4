// The stored insight rows of a time window, read into memory: meeting
// rollups with their speakers, dictation buckets, the scheduled meetings
// still to come, every day with dictation and each speaker's first meeting
// with the user. The figures are computed from these, never from transcripts.
// Every loader runs on a connection the caller holds for its whole read.
//
//   VORMA_ASSIGN_OR_RETURN(auto meetings, load_insight_rows(conn, from, to));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::database {
class Connection;
class Statement;
} // namespace vorma::app::database

namespace vorma::app::insights {

struct InsightSpeakerRow {
  std::string speaker_id;
  std::optional<std::string> label;
  std::int64_t color = 0;
  std::int64_t word_count = 0;
  double speech_seconds = 0;
  std::int64_t question_count = 0;
  std::int64_t answer_count = 0;
  bool is_user = false;
  bool known = false; // the speaker row still exists
};

struct InsightMeetingRow {
  std::string meeting_id;
  std::vector<InsightSpeakerRow> speakers;
  std::optional<std::string> detected_app;
  std::optional<std::string> title;
  double started_at = 0;
  double ended_at = 0;
  double speech_seconds = 0;
  double unassigned_seconds = 0;
  std::int64_t speaker_count = 0;
  bool has_meeting = false; // false for the kept rows of deleted meetings
};

struct DictationBucketRow {
  std::string target_app; // "" without a target application
  double slot_start = 0;
  int length_bucket = 0; // clamped into 0..5
  std::int64_t dictation_count = 0;
  std::int64_t word_count = 0;
  std::int64_t duration_ms = 0;
};

struct ScheduledItem {
  std::optional<std::string> title;
  double start = 0;
  double end = 0;
};

// Rollups with from <= startedAt < to, ascending startedAt, speakers
// attached. Failures: "Failed to read insights meetings: {}", "Failed to read
// insights speakers: {}".
Result<std::vector<InsightMeetingRow>> load_insight_rows(database::Connection& conn, double from,
                                                         double to);

// Buckets with from <= slotStart < to, in no particular order. Failure:
// "Failed to read insights dictations: {}".
Result<std::vector<DictationBucketRow>> load_dictation_buckets(database::Connection& conn,
                                                               double from, double to);

// One row of the scheduled-meetings query (title, start, scheduledEndAt):
// the end falls back to start + 1800 when missing or not after the start.
Result<ScheduledItem> read_scheduled_row(const database::Statement& row);
// Steps the bound query to its end. Failure: "Failed to read insights
// scheduled meetings: {}".
Result<std::vector<ScheduledItem>> collect_scheduled_rows(database::Statement& query);

// Every distinct slotStart of the buckets, ascending. Failure: "Failed to
// read insights dictation days: {}".
Result<std::vector<double>> load_dictation_days(database::Connection& conn);

// Speaker id (the user's included) -> earliest startedAt of a rollup the
// speaker shares with the user. Failure: "Failed to read insights first
// meetings: {}".
using FirstMeetings = std::unordered_map<std::string, double>;
Result<FirstMeetings> load_first_meetings(database::Connection& conn);

// The rows of one period, pointing into the loaded lists (which outlive it),
// in input order.
struct PeriodRows {
  std::vector<const InsightMeetingRow*> meetings;
  std::vector<const DictationBucketRow*> buckets;
};

// start <= startedAt < end, input order.
std::vector<const InsightMeetingRow*> meetings_in_period(const std::vector<InsightMeetingRow>& rows,
                                                         double start, double end);
// start <= slotStart < end, input order (callers floor `start` to its slot).
std::vector<const DictationBucketRow*>
buckets_in_period(const std::vector<DictationBucketRow>& rows, double start, double end);

} // namespace vorma::app::insights
