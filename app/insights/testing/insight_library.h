// A library for the insights tests: helpers that insert meetings, their
// lines and speakers, stored insight rows (as the refresh or a freeze would
// have left them), dictations and dictation buckets, on the writer.
//
//   class Snapshot : public testing::InsightLibrary {};
//   speaker("me", "Me", /*is_user=*/true);
//   ended_meeting("m1", 1000, 1600);
//   line("m1", "me", 0, 5, "Shall we start?");
//   rollup({.meeting_id = "m1", .started_at = 1000, .ended_at = 1600},
//          {{.speaker_id = "me", .speech_seconds = 5}});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::insights::testing {

// SQL literal of an optional text or real.
inline std::string sql_text(const std::optional<std::string>& text) {
  // A missing text becomes a bare NULL, while an empty one becomes '' and stays a text.
  if (!text) return "NULL";
  std::string quoted = "'";
  // A quote inside the text is doubled, as SQL asks: Ann's is written as 'Ann''s'.
  for (char c : *text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}
inline std::string sql_real(const std::optional<double>& value) {
  // Seventeen significant digits are enough to give back the same double when the literal is read.
  // The value must be finite, since infinity has no such literal.
  return value ? fmt::format("{:.17g}", *value) : std::string("NULL");
}

// The columns of a meeting that most tests leave alone. The defaults describe an ended recording.
// Tests name just the fields they change, and designated initializers must follow the order of
// declaration, so moving a field can break them.
struct MeetingFacts {
  // Written as it stands and not worked out from the end time, so a meeting without an end is
  // still stored as "ended" unless the test sets another state.
  std::string state = "ended";
  std::string content_kind = "meeting";
  std::string source = "recording";
  std::optional<std::string> title;
  std::optional<std::string> detected_app;
  std::optional<std::string> meeting_url;
};

// One stored insight row. The totals are written as given and are not summed from the speaker
// rows, so a test can store any combination, such as 6 seconds of speech in the meeting and 5 for
// its one speaker.
struct StoredMeeting {
  std::string meeting_id;
  double started_at = 0;
  double ended_at = 0;
  std::optional<std::string> detected_app;
  double speech_seconds = 0;
  double unassigned_seconds = 0;
  std::int64_t word_count = 0;
  std::int64_t question_count = 0;
  bool frozen = false;
  std::string source = "recording";
  // Below 0: the number of speaker rows given.
  std::int64_t speaker_count = -1;
};

// One speaker's share of a stored meeting. A speaker starts with one turn. The other figures start
// at 0 and are not derived from each other, so longest_turn_seconds stays 0 even when
// speech_seconds is set.
struct StoredSpeaker {
  std::string speaker_id;
  std::int64_t word_count = 0;
  double speech_seconds = 0;
  std::int64_t turn_count = 1;
  double longest_turn_seconds = 0;
  std::int64_t question_count = 0;
  std::int64_t answer_count = 0;
  std::int64_t timed_words = 0;
  double timed_seconds = 0;
};

// Each helper runs its INSERT at once, so rows arrive in the order of the calls. None of them
// creates the rows it refers to: a line does not add its meeting or its speaker.
class InsightLibrary : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base class comes first, because the DELETE needs the library with its migrations already
    // applied.
    LibraryTest::SetUp();
    // The migrations seed a user speaker; tests name their own.
    exec("DELETE FROM speaker");
  }

  void speaker(const std::string& id, std::optional<std::string> label = std::nullopt,
               bool is_user = false, std::int64_t color = 1) {
    // The flag is written as 1 or 0, and a speaker without a label gets NULL.
    exec(fmt::format("INSERT INTO speaker (id, label, isUser, color) VALUES ({}, {}, {}, {})",
                     sql_text(id), sql_text(label), is_user ? 1 : 0, color));
  }

  // Without `ended_at` the end is stored as NULL. The values have to stay in the order of the
  // column list, since the placeholders are filled by position.
  void meeting(const std::string& id, double started_at, std::optional<double> ended_at,
               const MeetingFacts& facts = {}) {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state, contentKind, "
                     "source, detectedApp, meetingUrl) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {})",
                     sql_text(id), sql_text(facts.title), sql_real(started_at), sql_real(ended_at),
                     sql_text(facts.state), sql_text(facts.content_kind), sql_text(facts.source),
                     sql_text(facts.detected_app), sql_text(facts.meeting_url)));
  }
  // Takes a plain double for the end, so a call cannot leave it out.
  void ended_meeting(const std::string& id, double started_at, double ended_at,
                     const MeetingFacts& facts = {}) {
    meeting(id, started_at, ended_at, facts);
  }

  // One transcript line; ids are made up per meeting when not given.
  void line(const std::string& meeting_id, std::optional<std::string> speaker_id, double start,
            double end, const std::string& text,
            std::optional<std::string> word_timings = std::nullopt, bool redacted = false,
            std::optional<std::string> id = std::nullopt) {
    // The counter runs on over all meetings of a test: a first line in m1 and a second in m2
    // become "m1-s1" and "m2-s2". A given id does not advance it.
    const std::string segment_id = id ? *id : fmt::format("{}-s{}", meeting_id, ++lines_);
    // The source and the creation time are the same for every line, so tests can order lines by
    // their start but not by creation.
    exec(fmt::format("INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                     "endTime, createdAt, wordTimings, redacted) VALUES ({}, {}, {}, 'mic', {}, "
                     "{}, {}, 1, {}, {})",
                     sql_text(segment_id), sql_text(meeting_id), sql_text(speaker_id),
                     sql_text(text), sql_real(start), sql_real(end), sql_text(word_timings),
                     redacted ? 1 : 0));
  }

  // Stored insight rows, as a refresh (or a freeze) writes them.
  void rollup(const StoredMeeting& m, const std::vector<StoredSpeaker>& speakers = {}) {
    // A count of 0 or more is stored even when it differs from the rows given, which lets a test
    // claim three speakers and list one. The default of -1 takes the size of the list.
    const std::int64_t count =
        m.speaker_count < 0 ? static_cast<std::int64_t>(speakers.size()) : m.speaker_count;
    // The meeting's row goes in before its speakers' rows, which carry its id. The time of
    // computing is fixed at 1.
    exec(fmt::format(
        "INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, detectedApp, "
        "speakerCount, wordCount, speechSeconds, unassignedSeconds, questionCount, frozen, "
        "computedAt) VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 1)",
        sql_text(m.meeting_id), sql_real(m.started_at), sql_real(m.ended_at), sql_text(m.source),
        sql_text(m.detected_app), count, m.word_count, sql_real(m.speech_seconds),
        sql_real(m.unassigned_seconds), m.question_count, m.frozen ? 1 : 0));
    for (const StoredSpeaker& s : speakers)
      exec(fmt::format(
          "INSERT INTO insight_meeting_speaker (meetingId, speakerId, wordCount, speechSeconds, "
          "turnCount, longestTurnSeconds, questionCount, answerCount, timedWords, timedSeconds) "
          "VALUES ({}, {}, {}, {}, {}, {}, {}, {}, {}, {})",
          sql_text(m.meeting_id), sql_text(s.speaker_id), s.word_count,
          sql_real(s.speech_seconds), s.turn_count, sql_real(s.longest_turn_seconds),
          s.question_count, s.answer_count, s.timed_words, sql_real(s.timed_seconds)));
  }

  // The stored text is fixed and `words` is not counted from it, so a test picks the word count
  // freely.
  void dictation(const std::string& id, double created_at, std::int64_t words,
                 std::int64_t duration_ms, std::optional<std::string> target_app = std::nullopt) {
    exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount, "
                     "targetApp) VALUES ({}, 'text', {}, {}, {}, {})",
                     sql_text(id), sql_real(created_at), duration_ms, words,
                     sql_text(target_app)));
  }

  // A bucket is stored on its own. It is neither built from dictations nor checked against them,
  // so a test that needs both to agree must pass matching figures.
  void bucket(std::int64_t slot_start, const std::string& target_app, int length_bucket,
              std::int64_t dictations, std::int64_t words, std::int64_t duration_ms) {
    exec(fmt::format("INSERT INTO insight_dictation_bucket (slotStart, targetApp, lengthBucket, "
                     "dictationCount, wordCount, durationMs) VALUES ({}, {}, {}, {}, {}, {})",
                     slot_start, sql_text(target_app), length_bucket, dictations, words,
                     duration_ms));
  }

  // Empties the recompute queue the triggers filled while a test built its
  // library.
  void clear_queue() { exec("DELETE FROM insight_dirty"); }

private:
  // GoogleTest makes a new fixture object for each test, so the numbering starts again at 1.
  int lines_ = 0;
};

} // namespace vorma::app::insights::testing
