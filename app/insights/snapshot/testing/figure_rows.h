// Hand-made insight rows for the figure tests: local wall-clock instants in
// a pinned zone, meetings with the user and other speakers, dictation
// buckets, and a fixed "now".
//
//   PinnedZone zone("America/New_York");
//   InsightMeetingRow m = meeting("m1", local(2025, 3, 4, 9, 0), local(2025, 3, 4, 9, 30));
//   m.speakers = {you(50), person("ann", 20)};
#pragma once

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <date/tz.h>

#include "app/export/testing/pinned_zone.h"
#include "app/frame/local_zone.h"
#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights::testing {

using exports::testing::PinnedZone;

// Unix seconds of a local wall-clock time in the pinned zone (the earlier
// instant of a repeated hour).
inline double local(int year, unsigned month, unsigned day, int hour = 0, int minute = 0,
                    int second = 0) {
  const date::local_seconds wall = date::local_days{date::year{year} / month / day} +
                                   std::chrono::hours{hour} + std::chrono::minutes{minute} +
                                   std::chrono::seconds{second};
  const auto instant = local_time_zone()->to_sys(wall, date::choose::earliest);
  return static_cast<double>(instant.time_since_epoch().count());
}

inline LocalDate day_of(int year, unsigned month, unsigned day) {
  return LocalDate{date::year{year} / month / day};
}

inline InsightsNow now_at(double unix_seconds) {
  const auto instant = std::chrono::system_clock::time_point{
      std::chrono::milliseconds{static_cast<std::int64_t>(std::llround(unix_seconds * 1000))}};
  return insights_now(instant).value();
}

// "now" at a local wall-clock time of the pinned zone.
inline InsightsNow now_at(LocalDate date, std::chrono::milliseconds time) {
  return now_at(local_timestamp(date, time));
}

inline InsightSpeakerRow you(double speech_seconds, std::int64_t words = 0) {
  return {.speaker_id = "me",
          .label = "Me",
          .word_count = words,
          .speech_seconds = speech_seconds,
          .is_user = true,
          .known = true};
}

inline InsightSpeakerRow person(std::string id, double speech_seconds = 0) {
  return {.speaker_id = id, .label = id, .speech_seconds = speech_seconds, .known = true};
}

// A meeting whose speaker count follows its speaker rows unless given.
inline InsightMeetingRow meeting(std::string id, double started_at, double ended_at,
                                 std::vector<InsightSpeakerRow> speakers = {},
                                 std::int64_t speaker_count = -1) {
  InsightMeetingRow row;
  row.meeting_id = std::move(id);
  row.started_at = started_at;
  row.ended_at = ended_at;
  row.speaker_count =
      speaker_count >= 0 ? speaker_count : static_cast<std::int64_t>(speakers.size());
  for (const InsightSpeakerRow& s : speakers)
    row.speech_seconds += s.speech_seconds;
  row.speakers = std::move(speakers);
  row.has_meeting = true;
  return row;
}

inline DictationBucketRow bucket(double slot_start, std::int64_t words, std::int64_t count = 1,
                                 std::int64_t ms = 0, std::string app = "", int length = 0) {
  return {.target_app = std::move(app),
          .slot_start = slot_start,
          .length_bucket = length,
          .dictation_count = count,
          .word_count = words,
          .duration_ms = ms};
}

template <class Row> std::vector<const Row*> refs(const std::vector<Row>& rows) {
  std::vector<const Row*> out;
  for (const Row& row : rows)
    out.push_back(&row);
  return out;
}

} // namespace vorma::app::insights::testing
