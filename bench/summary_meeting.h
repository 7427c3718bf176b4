// An ended meeting of the shape a summary is asked about, for the benchmarks
// of the summary's inputs and of a whole summary: lines of 4 to 20 words
// from a few speakers (some unassigned or from the microphone), screen texts
// and the user's notes, written in one transaction. The same seed gives the
// same meeting.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>

#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "bench/bench_library.h"

namespace vorma::bench {

struct SummaryMeetingShape {
  int lines = 0;
  int speakers = 0;
  int screens = 0;
  double seconds = 0;
  unsigned seed = 0;
};

inline constexpr double kSummaryMeetingStartedAt = 1748955900; // 3 June 2025, 13:05 UTC

inline const std::string& summary_meeting_id() {
  static const std::string id = fixture_id(1, 1);
  return id;
}

inline std::string summary_speaker_id(int k) {
  return fixture_id(3, static_cast<std::uint64_t>(k));
}

// `count` words of a meeting's talk.
inline std::string meeting_words(std::mt19937& rng, int count) {
  static const char* const kWords[] = {
      "the",     "budget",  "we",       "should",   "review", "next",    "quarter", "numbers",
      "I",       "think",   "that",     "customer", "launch", "is",      "on",      "track",
      "but",     "hiring",  "plan",     "needs",    "more",   "time",    "okay",    "let's",
      "move",    "to",      "roadmap",  "design",   "team",   "shipped", "feature", "yesterday",
      "support", "tickets", "went",     "down",     "after",  "release", "and",     "marketing",
      "wants",   "a",       "decision", "by",       "Friday", "about",   "pricing", "tiers"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += kWords[pick(rng)];
  }
  return out;
}

// Writes the meeting inside the caller's transaction on `conn`.
inline void fill_summary_meeting(app::database::Connection& conn,
                                 const SummaryMeetingShape& shape) {
  namespace database = app::database;
  std::mt19937 rng(shape.seed);
  const std::string& meeting_id = summary_meeting_id();
  check_result(database::run_statement(
                   conn,
                   "INSERT INTO meeting (id, startedAt, endedAt, state, humanNotes) VALUES "
                   "(?1, ?2, ?3, 'ended', ?4)",
                   meeting_id, kSummaryMeetingStartedAt, kSummaryMeetingStartedAt + shape.seconds,
                   "Follow up on pricing.\nSend the roadmap deck to the team."),
               "meeting");
  for (int k = 0; k < shape.speakers; ++k)
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         summary_speaker_id(k), fmt::format("Speaker {}", k + 1)),
                 "speaker");
  std::uniform_int_distribution<int> length(4, 20); // about 12 words a line
  // speakers: an unassigned system line; speakers + 1: the microphone
  std::uniform_int_distribution<int> who(0, shape.speakers + 1);
  const double step = shape.seconds / shape.lines;
  for (int n = 0; n < shape.lines; ++n) {
    const int speaker = who(rng);
    std::optional<std::string> id;
    if (speaker < shape.speakers) id = summary_speaker_id(speaker);
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 1)",
                     fixture_id(2, static_cast<std::uint64_t>(n)), meeting_id, id,
                     speaker == shape.speakers + 1 ? "microphone" : "system",
                     meeting_words(rng, length(rng)), n * step, n * step + step * 0.9),
                 "segment");
  }
  for (int n = 0; n < shape.screens; ++n)
    check_result(
        database::run_statement(
            conn,
            "INSERT INTO screenshot (id, meetingId, startTime, width, height, createdAt, "
            "ocrText) VALUES (?1, ?2, ?3, 1920, 1080, 1, ?4)",
            fixture_id(4, static_cast<std::uint64_t>(n)), meeting_id,
            (n + 0.5) * shape.seconds / shape.screens,
            meeting_words(rng, 15) + "\n" + meeting_words(rng, 15) + "\n" + meeting_words(rng, 10)),
        "screenshot");
}

// Tags the meeting "planning" and "finance".
inline void tag_summary_meeting(app::database::Connection& conn) {
  check(conn.execute("INSERT INTO tag (id, name, hue, createdAt) VALUES ('t1', 'planning', 1, 1), "
                     "('t2', 'finance', 2, 1)"),
        "tags");
  check_result(app::database::run_statement(conn,
                                            "INSERT INTO meeting_tag (meetingId, tagId, addedAt) "
                                            "VALUES (?1, 't1', 1), (?1, 't2', 1)",
                                            summary_meeting_id()),
               "meeting tags");
}

// Writes the meeting in a transaction of its own, with what `also` adds.
inline void
write_summary_meeting(app::database::DbPool& pool, const SummaryMeetingShape& shape,
                      const std::function<void(app::database::Connection&)>& also = {}) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  fill_summary_meeting(tx->connection(), shape);
  if (also) also(tx->connection());
  check(app::database::commit_transaction(*tx), "commit");
}

} // namespace vorma::bench
