// A library for the voice-reference store's tests: speakers, meetings, lines
// with their attribution columns and stored references, written straight
// into the tables so each test shows the rows it starts from.
//
//   class Refs : public speaker::testing::vrs::VoiceRefLibrary {};
//   speaker("s1", "Ann");
//   line({.id = "g1", .speaker = "s1", .end = 9, .window_len = 8});
//   voice_ref("s1", 0, {.segment = "g1"});
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::testing::vrs {

inline constexpr std::string_view kMeeting = "7f3c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

// A distinct small embedding per seed, as the stored blob.
inline std::vector<std::uint8_t> blob_of(float seed) {
  // Seed 1 gives {1, 1, -1, 0.5} and seed 2 gives {2, 1, -2, 0.5}. The two fixed values keep
  // vectors of different seeds from being multiples of one another, so they differ in direction
  // and not just in length.
  const float values[] = {seed, 1.0f, -seed, 0.5f};
  return inference::embedding_to_blob(values);
}

// An SQL literal of the bytes (X'..'), or NULL.
inline std::string sql_blob(const std::optional<std::vector<std::uint8_t>>& bytes) {
  // Only a missing value becomes NULL; an empty vector gives X'', a blob of length zero.
  if (!bytes) return "NULL";
  std::string text = "X'";
  // Two digits per byte, padded with a zero: the bytes 10 and 255 give X'0AFF'. Without the
  // padding, 10 would add a single digit, and SQLite refuses a blob literal with an odd number of
  // digits.
  for (auto byte : *bytes)
    text += fmt::format("{:02X}", byte);
  return text + "'";
}

inline std::string sql_text(const std::optional<std::string>& text) {
  return text ? fmt::format("'{}'", *text) : std::string("NULL");
}

// fmt writes the shortest digits that read back as the same double, so 12.5 is stored as exactly
// 12.5.
inline std::string sql_number(const std::optional<double>& value) {
  return value ? fmt::format("{}", *value) : std::string("NULL");
}

// Tests fill this with designated initializers, which must follow the order of declaration, so
// moving a field can stop callers from compiling. The defaults describe a nine-second microphone
// line in kMeeting with an embedding and no speaker.
struct Line {
  std::string id;
  std::string meeting = std::string(kMeeting);
  std::optional<std::string> speaker = std::nullopt;
  std::string source = "microphone";
  double start = 0;
  double end = 9;
  std::optional<std::vector<std::uint8_t>> embedding = blob_of(1);
  // The window is set by default; a test for a line without one has to pass std::nullopt for both
  // fields.
  std::optional<double> window_start = 0;
  std::optional<double> window_len = 8;
  std::optional<std::string> kind = std::nullopt; // assignmentKind
  std::optional<std::string> rule = std::nullopt; // matchRule
  bool manual = false;
  bool ambiguous = false;
  bool redacted = false;
  bool copied = false;
  std::string text = "words";
};

// The default embedding differs from that of a Line, so a test can tell a stored reference from
// one taken from a line. Meeting, segment and source stay NULL unless given: naming a segment does
// not fill in its meeting.
struct Ref {
  std::vector<std::uint8_t> embedding = blob_of(2);
  std::optional<std::vector<std::uint8_t>> clip = std::nullopt;
  double duration = 0;
  double created_at = 100;
  bool ambiguous = false;
  std::optional<std::string> meeting = std::nullopt;
  std::optional<std::string> segment = std::nullopt;
  std::optional<std::string> source = std::nullopt;
};

// SetUp creates kMeeting, which lines, removals and participants use unless told otherwise, so
// most tests need to add only speakers before them.
class VoiceRefLibrary : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    meeting(kMeeting, "Weekly");
  }

  void speaker(std::string_view id, std::optional<std::string> label = std::nullopt) {
    exec(fmt::format("INSERT INTO speaker (id, label) VALUES ('{}', {})", id, sql_text(label)));
  }

  // The start time is 10 for every meeting, so tests cannot tell meetings apart by it.
  void meeting(std::string_view id, std::optional<std::string> title = std::nullopt) {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state) VALUES ('{}', {}, 10, "
                     "'ended')",
                     id, sql_text(title)));
  }

  // The assignment kind comes from `kind` alone: a line with a speaker but no kind is stored with
  // assignmentKind NULL.
  void line(const Line& l) {
    // The literal 1 among the placeholders is createdAt and takes no argument; columns and
    // arguments must otherwise stay in step. The flags go through int because fmt would print a
    // bool as true or false.
    exec(fmt::format(
        "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
        "embedding, createdAt, embeddingWindowStartSec, embeddingWindowLenSec, assignmentKind, "
        "matchRule, manualAssignment, embeddingAmbiguous, redacted, copied) VALUES ('{}', '{}', "
        "{}, '{}', '{}', {}, {}, {}, 1, {}, {}, {}, {}, {}, {}, {}, {})",
        l.id, l.meeting, sql_text(l.speaker), l.source, l.text, l.start, l.end,
        sql_blob(l.embedding), sql_number(l.window_start), sql_number(l.window_len),
        sql_text(l.kind), sql_text(l.rule), int(l.manual), int(l.ambiguous), int(l.redacted),
        int(l.copied)));
  }

  void voice_ref(std::string_view speaker_id, int slot, const Ref& r = {}) {
    exec(fmt::format("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, "
                     "duration, createdAt, ambiguous, meetingId, segmentId, source) VALUES ('{}', "
                     "{}, {}, {}, {}, {}, {}, {}, {}, {})",
                     speaker_id, slot, sql_blob(r.embedding), sql_blob(r.clip), r.duration,
                     r.created_at, int(r.ambiguous), sql_text(r.meeting), sql_text(r.segment),
                     sql_text(r.source)));
  }

  // The speaker comes first here and the meeting second, the reverse of the column order in the
  // statement.
  void removed(std::string_view speaker_id, std::string_view meeting_id = kMeeting) {
    exec(fmt::format("INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) "
                     "VALUES ('{}', '{}', 1)",
                     meeting_id, speaker_id));
  }

  void participant(std::string_view speaker_id, double added_at,
                   std::optional<std::string> channel = std::nullopt) {
    exec(fmt::format("INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
                     "VALUES ('{}', '{}', {}, {})",
                     kMeeting, speaker_id, added_at, sql_text(channel)));
  }

  // Slots of one speaker as "0,2".
  std::string slots_of(std::string_view speaker_id) {
    // The inner SELECT sorts before group_concat joins, since the aggregate has no order of its
    // own: slots stored as 2, then 0, give "0,2".
    return rows(fmt::format("SELECT group_concat(slot, ',') FROM (SELECT slot FROM "
                            "voice_reference WHERE speakerId = '{}' ORDER BY slot)",
                            speaker_id));
  }
};

} // namespace vorma::app::speaker::testing::vrs
