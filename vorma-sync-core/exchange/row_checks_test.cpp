/*
 * Runs rows through the row check and compares the exact refusal text, or none. Rows are built in
 * code with one shared valid clock, so a case differs from a good row only in what it sets. Tables
 * of accepted and refused rows come first, then the field size limit to the byte. The last test
 * mutates written rows, reads them back and accepts only refusals of the known forms.
 */
#include "vorma-sync-core/exchange/row_checks.h"

#include <cstring>
#include <limits>
#include <regex>

#include <gtest/gtest.h>

#include "vorma-core/base64.h"
#include "vorma-sync-core/testing/byte_mutator.h"

namespace vorma::sync {
namespace {

using Json = nlohmann::json;

// Shared by the fields that row() builds. Tests that need a bad clock replace it after building or
// pass their own presence text.
const std::string kClock = "1767110400000-000042-ab000000000000000000000000000000";
// Both ids are lowercase version 4 UUIDs: the third group begins with 4 and the fourth with b or
// 8. The second one lets a test disagree with a key without being a bad id itself.
const std::string kMeeting = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
const std::string kOtherMeeting = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

// Builds a change directly, without going through the JSON reader, so values can have types and
// sizes of the test's choosing.
RowChange row(std::string tbl, std::string pk, std::map<std::string, Json> values = {},
              std::optional<std::string> present = std::nullopt) {
  RowChange change{std::move(tbl), std::move(pk), {}, std::move(present)};
  // The map is the function's own copy, so its values can be moved out.
  for (auto& [column, v] : values)
    change.fields.emplace(column, FieldValue{std::move(v), kClock});
  return change;
}

std::string embedding_text(std::size_t floats, float fill, std::optional<std::size_t> odd_at = {},
                           float odd = 0) {
  std::vector<std::uint8_t> bytes(floats * 4);
  for (std::size_t i = 0; i < floats; ++i) {
    // Asks whether a position was given, not whether it is nonzero, so position 0 works too; the
    // infinity case below uses it.
    const float value = odd_at && *odd_at == i ? odd : fill;
    std::memcpy(bytes.data() + i * 4, &value, 4); // little-endian host
  }
  return base64_encode(bytes);
}

TEST(RowChecks, ValidRowsOfEveryTablePass) {
  // Values sit at the ends of their ranges where there are any: hue 0 and 359, sourceLocks 3,
  // durationMs 0. A sourceSizeBytes of -5 passes because that column only has to be an integer.
  // Nulls appear where the column allows them, and some link rows leave out their key columns. The
  // key of action_point_meeting has the meeting in its second half, that of meeting_tag in its
  // first.
  const RowChange rows[] = {
      row("meeting", kMeeting,
          {{"id", kMeeting},
           {"title", "Plan"},
           {"state", "ended"},
           {"startedAt", 1.5},
           {"endedAt", nullptr},
           {"recordedOn", "phone"},
           {"sourceLocks", 3},
           {"sourceSizeBytes", -5},
           {"sourceSampleRate", 48000},
           {"humanNotes", nullptr}}),
      row("segment", "s1",
          {{"meetingId", kMeeting},
           {"text", "hi"},
           {"startTime", 0},
           {"endTime", 1.25},
           {"important", 1},
           {"redacted", 0},
           {"embeddingAmbiguous", 0},
           {"embedding", embedding_text(256, 0.5f)},
           {"embeddingWindowLenSec", nullptr},
           {"wordTimings", "[]"}}),
      row("segment", "s2", {{"embedding", nullptr}}),
      row("summary", "u1", {{"meetingId", kMeeting}, {"cutOff", 1}, {"content", "x"}}),
      row("note", "n1", {{"meetingId", kMeeting}, {"segmentId", nullptr}, {"updatedAt", 7}}),
      row("action_point", "a1", {{"sourceMeetingId", kMeeting}, {"status", "open"}}),
      row("tag", "t1", {{"hue", 359}, {"name", "blue"}, {"createdAt", 3}}),
      row("tag", "t1", {{"hue", 0}}),
      row("dictation", "d1",
          {{"text", ""},
           {"createdAt", 2.5},
           {"durationMs", 0},
           {"wordCount", 12},
           {"cleanedText", nullptr}}),
      row("meeting_tag", kMeeting + "|t1", {{"meetingId", kMeeting}, {"tagId", "t1"}}, kClock),
      row("meeting_tag", kMeeting + "|t1", {{"addedAt", 5}}),
      row("action_point_meeting", "a1|" + kMeeting, {{"linkedAt", nullptr}}, kClock),
  };
  // Prints the row as text on failure, as the cases have no names.
  for (const RowChange& r : rows)
    EXPECT_EQ(check_row_change(r), std::nullopt) << write_row_change(r);
}

TEST(RowChecks, RefusalsInTheirOrder) {
  // Each row is meant to break one rule, and the whole text is compared, so a check that answers
  // in place of another shows up.
  struct Case {
    RowChange row;
    std::string refusal;
  };
  // 18446744073709551615 is parsed from text below, so that it arrives as the JSON reader would
  // give it: an unsigned integer too large for a signed one.
  const std::string uint_max = std::to_string(std::numeric_limits<std::uint64_t>::max());
  // Cases follow the check's own path: table, key, column, value, agreement with the key,
  // presence, clock. A link key without "|" is a bad key, but one with an empty half is a bad id.
  // A hue of true fails because JSON booleans are not numbers, and 5.0 fails because a
  // floating-point number is no integer even when whole. A null tagId passes its value rule and is
  // refused only when compared with the key.
  Case cases[] = {
      {row("meetings", kMeeting), "sync: refused an unknown table"},
      {row("tag", ""), "sync: refused a bad id"},
      {row("tag", std::string(129, 'a')), "sync: refused a bad id"},
      {row("tag", "a|b"), "sync: refused a bad id"},
      {row("meeting_tag", kMeeting), "sync: refused a bad meeting_tag key"},
      {row("meeting_tag", kMeeting + "|"), "sync: refused a bad id"},
      // Meeting ids name folders: only lowercase UUID version 4 texts.
      {row("meeting", "m1"), "sync: refused a bad id"},
      {row("meeting", "../../etc"), "sync: refused a bad id"},
      {row("meeting", "3F2B8C1E-9A4D-4E6F-B1C2-7D8E9F0A1B2C"), "sync: refused a bad id"},
      {row("meeting_tag", "m1|t1"), "sync: refused a bad id"},
      {row("action_point_meeting", kMeeting + "|a1"), "sync: refused a bad id"},
      {row("segment", "s1", {{"meetingId", "m1"}}), "sync: refused a bad id"},
      {row("action_point", "a1", {{"sourceMeetingId", "x/y"}}), "sync: refused a bad id"},
      {row("segment", "s1", {{"speakerId", "p"}}), "sync: refused an unsynced segment column"},
      {row("tag", "t1", {{"colour", 1}}), "sync: refused an unsynced tag column"},
      {row("tag", "t1", {{"hue", 360}}), "sync: refused a bad tag.hue"},
      {row("tag", "t1", {{"hue", -1}}), "sync: refused a bad tag.hue"},
      {row("tag", "t1", {{"hue", 12.5}}), "sync: refused a bad tag.hue"},
      {row("tag", "t1", {{"hue", nullptr}}), "sync: refused a bad tag.hue"},
      {row("tag", "t1", {{"hue", true}}), "sync: refused a bad tag.hue"},
      {row("meeting", kMeeting, {{"state", "recording"}}), "sync: refused a bad meeting.state"},
      {row("meeting", kMeeting, {{"state", nullptr}}), "sync: refused a bad meeting.state"},
      {row("meeting", kMeeting, {{"recordedOn", "desk"}}),
       "sync: refused a bad meeting.recordedOn"},
      {row("meeting", kMeeting, {{"sourceLocks", 0}}), "sync: refused a bad meeting.sourceLocks"},
      {row("meeting", kMeeting, {{"sourceSizeBytes", Json::parse(uint_max)}}),
       "sync: refused a bad meeting.sourceSizeBytes"},
      {row("meeting", kMeeting, {{"sourceSizeBytes", 5.0}}),
       "sync: refused a bad meeting.sourceSizeBytes"},
      {row("meeting", kMeeting, {{"title", 5}}), "sync: refused a bad meeting.title"},
      {row("meeting", kMeeting, {{"startedAt", "noon"}}), "sync: refused a bad meeting.startedAt"},
      {row("segment", "s1", {{"important", 2}}), "sync: refused a bad segment.important"},
      {row("segment", "s1", {{"redacted", nullptr}}), "sync: refused a bad segment.redacted"},
      {row("segment", "s1", {{"embedding", embedding_text(256, 1, 7, NAN)}}),
       "sync: refused a bad segment.embedding"},
      {row("segment", "s1", {{"embedding", embedding_text(256, 1, 0, INFINITY)}}),
       "sync: refused a bad segment.embedding"},
      {row("segment", "s1", {{"embedding", embedding_text(255, 1)}}),
       "sync: refused a bad segment.embedding"},
      {row("segment", "s1", {{"embedding", "not base64"}}),
       "sync: refused a bad segment.embedding"},
      {row("segment", "s1", {{"startTime", Json::array()}}),
       "sync: refused a bad segment.startTime"},
      {row("summary", "u1", {{"cutOff", 0}}), "sync: refused a bad summary.cutOff"},
      {row("dictation", "d1", {{"text", nullptr}}), "sync: refused a bad dictation.text"},
      {row("dictation", "d1", {{"createdAt", nullptr}}), "sync: refused a bad dictation.createdAt"},
      {row("dictation", "d1", {{"durationMs", -1}}), "sync: refused a bad dictation.durationMs"},
      {row("dictation", "d1", {{"wordCount", 1.0}}), "sync: refused a bad dictation.wordCount"},
      {row("note", "n1", {{"text", Json::object()}}), "sync: refused a bad note.text"},
      {row("meeting_tag", kMeeting + "|t1", {{"tagId", "t2"}}),
       "sync: refused meeting_tag.tagId disagreeing with its key"},
      {row("meeting_tag", kMeeting + "|t1", {{"tagId", nullptr}}),
       "sync: refused meeting_tag.tagId disagreeing with its key"},
      {row("meeting_tag", kMeeting + "|t1", {{"meetingId", kOtherMeeting}}),
       "sync: refused meeting_tag.meetingId disagreeing with its key"},
      {row("tag", "t1", {{"id", "t2"}}), "sync: refused tag.id disagreeing with its key"},
      {row("note", "n1", {}, kClock), "sync: refused presence on a note row"},
      {row("meeting_tag", kMeeting + "|t1", {}, "later"), "sync: refused a bad clock"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(check_row_change(c.row), c.refusal) << write_row_change(c.row);

  // The name is a valid text, so the field gets through its other checks and only the clock,
  // looked at last, can refuse it.
  RowChange bad_clock = row("tag", "t1", {{"name", "x"}});
  // row() gives its fields the good clock, so the bad one is set afterwards; it lacks the first
  // digit.
  bad_clock.fields.at("name").hlc = kClock.substr(1);
  EXPECT_EQ(check_row_change(bad_clock), "sync: refused a bad clock");
  // The first failing field in name order is the answer.
  EXPECT_EQ(check_row_change(row("tag", "t1", {{"name", 1}, {"hue", 999}})),
            "sync: refused a bad tag.hue");
}

TEST(RowChecks, FieldLimitIsOnTheCompactText) {
  // A string's text is its bytes and two quotes.
  const RowChange at_limit =
      row("note", "n1", {{"text", std::string(kMaxFieldValueBytes - 2, 'x')}});
  // 8,388,606 letters and two quotes make exactly 8,388,608 bytes. The string is too long for the
  // shortcut, so its text is really written and measured.
  EXPECT_EQ(check_row_change(at_limit), std::nullopt);
  // One letter more gives 8,388,609 bytes, the smallest text that is refused.
  const RowChange over = row("note", "n1", {{"text", std::string(kMaxFieldValueBytes - 1, 'x')}});
  EXPECT_EQ(check_row_change(over), "sync: refused note.text over the field limit");
  // A control character takes six bytes (\u0001): the most that fit, and one more.
  const std::size_t fit = (kMaxFieldValueBytes - 2) / 6;
  // 1,398,101 characters of six bytes and two quotes again come to exactly 8,388,608. This is also
  // the longest string accepted by its size alone.
  EXPECT_EQ(check_row_change(row("note", "n1", {{"text", std::string(fit, '\x01')}})),
            std::nullopt);
  // One more character makes 8,388,614 bytes, although the raw string is far below the limit.
  // Measuring the raw bytes would let it through.
  EXPECT_EQ(check_row_change(row("note", "n1", {{"text", std::string(fit + 1, '\x01')}})),
            "sync: refused note.text over the field limit");
}

TEST(RowChecks, SeededMutationsGiveOnlyTheListedRefusals) {
  // Lists the forms a refusal can take, with patterns for table and column names. A new or
  // reworded refusal in the row check needs its form added here, or the mutation test fails once
  // it turns up.
  const std::regex refusal(
      "sync: refused (an unknown table|a bad id|a bad [a-z_]+ key|an unsynced [a-z_]+ column|"
      "[a-z_]+\\.[A-Za-z]+ over the field limit|a bad [a-z_]+\\.[A-Za-z]+|a bad clock|"
      "[a-z_]+\\.[A-Za-z]+ disagreeing with its key|presence on a [a-z_]+ row)");
  // Samples are the written text of valid rows, so a mutation can hit the table name, key,
  // columns, values or clocks. Between them they cover a meeting, a segment with an embedding, a
  // link row with presence and a dictation.
  const std::string samples[] = {
      write_row_change(row("meeting", kMeeting, {{"state", "ended"}, {"sourceLocks", 2}})),
      write_row_change(row(
          "segment", "s1",
          {{"meetingId", kMeeting}, {"important", 1}, {"embedding", embedding_text(256, 0.25f)}})),
      write_row_change(row("meeting_tag", kMeeting + "|t1", {{"tagId", "t1"}}, kClock)),
      write_row_change(row("dictation", "d1", {{"durationMs", 5}, {"createdAt", 1.5}})),
  };
  testing::ByteMutator mutator(0x20c4ec);
  int passed = 0;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    // Takes the four samples in turn, 1,000 rounds each.
    const std::string& sample = samples[round % std::size(samples)];
    const Bytes bytes = mutator.mutate(Bytes(sample.begin(), sample.end()));
    auto read = read_row_change(std::string(bytes.begin(), bytes.end()));
    // Bytes that no longer read as a row never reach the check and count neither as passed nor as
    // refused.
    if (!read) continue;
    const auto answer = check_row_change(*read);
    if (!answer) {
      ++passed;
      continue;
    }
    ++refused;
    // The whole answer has to match, so extra text before or after a known form fails.
    EXPECT_TRUE(std::regex_match(*answer, refusal)) << *answer;
  }
  // Both counts must be well above zero. Without this the test would also succeed if the reader
  // turned away each mutated row, or if no mutation ever broke a rule.
  EXPECT_GT(passed, 50);
  EXPECT_GT(refused, 50);
}

} // namespace
} // namespace vorma::sync
