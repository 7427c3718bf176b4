/*
 * Runs the scan and the purge against one small seeded library. Each test turns glob patterns into
 * matchers, calls the scan or the purge on the fixture's pool, and checks the returned struct; the
 * purge tests also read the tables back as joined text. Expected ids and counts rest on the rows
 * seeded in SetUp, so a new speaker or attendee there shifts the results of several tests. The
 * rows are chosen so that the user would be hit by the common patterns if the exclusion of the
 * user ever failed.
 */
#include "app/calendar/exclusion_purge.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/calendar/attendee_exclusions.h"
#include "app/database/testing/library_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::calendar {
namespace {

// Speakers: the user; "Ann" and "ann" (labels differing in case only); a
// speaker without a label known by an address at acme; one without any
// address; a look-alike domain. Attendees: the user's own row and others.
class ExclusionPurge : public database::testing::LibraryTest {
protected:
  // The base set-up has to come first: the statements here only update and select the speaker with
  // isUser = 1, so that row must already exist.
  void SetUp() override {
    LibraryTest::SetUp();
    // s2 goes in before s1 so that insertion order cannot pass for id order. The user carries both
    // a label ending in Acme and an acme address, which "* Acme" and "*@acme.com" would otherwise
    // hit. Speakers and meetings come before the rows that refer to them.
    exec("UPDATE speaker SET label = 'Ann Acme' WHERE isUser = 1;"
         "INSERT INTO speaker (id, label, isUser) VALUES "
         "('s2', 'ann', 0), ('s1', 'Ann', 0), ('s3', NULL, 0), ('s4', 'Bert Acme', 0),"
         "('s5', 'Cleo', 0);"
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) "
         "SELECT id, 'me@acme.com', 'user', 1 FROM speaker WHERE isUser = 1;"
         "INSERT INTO speaker_email (speakerId, email, source, createdAt) VALUES "
         "('s3', 'bo@acme.com', 'calendar', 1),"
         "('s3', 'bo@home.org', 'calendar', 1), ('s5', 'cleo@acme.com.evil', 'calendar', 1),"
         "('s1', 'ann@other.org', 'calendar', 1);"
         "INSERT INTO meeting (id, startedAt, state) VALUES ('m1', 1, 'ended'), "
         "('m2', 2, 'ended');"
         "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
         "('m1', 's3', 1), ('m2', 's3', 1), ('m1', 's1', 1);"
         "INSERT INTO meeting_attendee (meetingId, email, name, responseStatus, isSelf, "
         "createdAt) VALUES ('m1', 'me@acme.com', 'Me', 'accepted', 1, 1),"
         "('m1', 'bo@acme.com', 'Bo', 'accepted', 0, 1),"
         "('m2', 'bo@acme.com', NULL, 'accepted', 0, 1),"
         "('m2', NULL, 'Dana Acme', 'accepted', 0, 1),"
         "('m2', 'x@other.org', 'X', 'accepted', 0, 1)");
  }

  static calendar::ExclusionMatchers matchers(std::vector<std::string> patterns) {
    return calendar::attendee_exclusions(patterns);
  }
  // A failed scan is recorded as a test failure and yields an empty result, so the caller's
  // comparisons still run.
  ExcludedSpeakerScan scan(std::vector<std::string> patterns) {
    auto found = scan_excluded_db(pool(), matchers(std::move(patterns)));
    // The streamed message is evaluated only when the expectation fails, so error() is not read on
    // a successful result.
    EXPECT_TRUE(found) << found.error().message;
    return found ? *found : ExcludedSpeakerScan{};
  }
  // Keeps the scan's order, so comparing these ids also checks the sorting.
  static std::vector<std::string> ids(const ExcludedSpeakerScan& scan) {
    std::vector<std::string> out;
    for (const auto& s : scan.speakers)
      out.push_back(s.id);
    return out;
  }
};

TEST_F(ExclusionPurge, ScanFindsSpeakersByLabelOrAddressAndCountsAttendees) {
  // "ann" hits s1 and s2 through their labels whatever the case, and "*@acme.com" hits s3 through
  // one of its two addresses.
  const ExcludedSpeakerScan found = scan({"*@acme.com", "ann"});
  // Labelled first by lower-cased label (equal ones in id order), then by id.
  EXPECT_EQ(ids(found), (std::vector<std::string>{"s1", "s2", "s3"}));
  // The address listed here matched neither pattern: a hit speaker is reported with its addresses
  // in full, not just the matching ones.
  EXPECT_EQ(found.speakers[0], (ExcludedSpeaker{"s1", "Ann", {"ann@other.org"}, 1}));
  EXPECT_EQ(found.speakers[2].label, std::nullopt);
  EXPECT_EQ(found.speakers[2].emails, (std::vector<std::string>{"bo@acme.com", "bo@home.org"}));
  // s3 takes part in m1 and m2, hence 2.
  EXPECT_EQ(found.speakers[2].participation_count, 2u);
  EXPECT_EQ(found.attendee_row_count, 2u); // the user's own row is never counted
  // The exact text pins the key order, and shows that a missing label is written as null and a
  // speaker without addresses gets an empty array.
  EXPECT_EQ(excluded_speaker_scan_json(found).dump(),
            R"({"speakers":[{"id":"s1","label":"Ann","emails":["ann@other.org"],)"
            R"("participationCount":1},{"id":"s2","label":"ann","emails":[],)"
            R"("participationCount":0},{"id":"s3","label":null,"emails":["bo@acme.com",)"
            R"("bo@home.org"],"participationCount":2}],"attendeeRowCount":2})");
}

TEST_F(ExclusionPurge, PatternLanguageCases) {
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> speakers;
    std::uint32_t attendees;
  };
  // For "*" the labels sort as ann, ann, bert acme, cleo, and s3 follows because it has none; four
  // of the five attendee rows count, including the ones lacking a name or an address. "A?" hits
  // nothing because a pattern must cover the whole value.
  const Case cases[] = {
      // Everything but the user.
      {{"*"}, {"s1", "s2", "s4", "s5", "s3"}, 4},
      // Capitals and a trailing star hit small letters.
      {{"BERT*"}, {"s4"}, 0},
      // A dot is a dot; the look-alike domain is not hit.
      {{"*@acme.com"}, {"s3"}, 2},
      {{"*@acme?com"}, {"s3"}, 2},
      {{"*@acme.com*"}, {"s5", "s3"}, 2},
      // A question mark is exactly one character.
      {{"An?"}, {"s1", "s2"}, 0},
      {{"A?"}, {}, 0},
      // Regular-expression characters stand for themselves.
      {{"ann+"}, {}, 0},
      {{"(ann)"}, {}, 0},
      // Blank patterns hit nothing.
      {{"   "}, {}, 0},
      {{"* Acme"}, {"s4"}, 1},
  };
  for (const auto& c : cases) {
    const auto found = scan(c.patterns);
    // The first pattern names the failing case, so every case needs at least one.
    EXPECT_EQ(ids(found), c.speakers) << c.patterns[0];
    EXPECT_EQ(found.attendee_row_count, c.attendees) << c.patterns[0];
  }
}

TEST_F(ExclusionPurge, AnInvalidPatternIsSkippedOnceAndTheOthersWork) {
  // Must be in place before the scan, since the matchers are built inside that call.
  vorma::testing::LogCapture logs;
  // The byte 0xff never occurs in valid UTF-8, which makes the first pattern invalid; "cleo" must
  // still find s5.
  const auto found = scan({"\xff", "cleo"});
  EXPECT_EQ(ids(found), (std::vector<std::string>{"s5"}));
  int warnings = 0;
  for (const auto& line : logs.lines())
    warnings += line.message.starts_with("[calendar::exclusions] skipping invalid pattern");
  // One warning although several speakers and attendees are tested, so the pattern is reported
  // once and not per value.
  EXPECT_EQ(warnings, 1);
}

TEST_F(ExclusionPurge, PurgeRemovesTheHitsAndScrubsTheActivityLog) {
  // A logged query that the purge is expected to redact once something has been deleted.
  exec("INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome, details) "
       "VALUES ('mcp', 1, 'tool', 'search', 1, 'ok', '{\"query\":\"bo\"}')");
  auto purged = purge_excluded_db(pool(), matchers({"*@acme.com"}));
  ASSERT_TRUE(purged) << purged.error().message;
  EXPECT_EQ(purged->speakers_deleted, 1u);
  EXPECT_EQ(purged->attendee_rows_deleted, 2u);
  EXPECT_EQ(purged->deleted_speaker_ids, (std::vector<std::string>{"s3"}));
  // The deleted ids are in the outcome but not in its JSON.
  EXPECT_EQ(exclusion_purge_json(*purged).dump(),
            R"({"speakersDeleted":1,"attendeeRowsDeleted":2})");

  EXPECT_EQ(rows("SELECT id FROM speaker WHERE isUser = 0 ORDER BY id"), "s1;s2;s4;s5");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 1"), "1");
  // s3's two participations go with the speaker through the schema's delete rules, leaving the one
  // of s1.
  EXPECT_EQ(rows("SELECT speakerId FROM meeting_participant ORDER BY speakerId"), "s1");
  // Dana's row has no address and shows as NULL; the user's row stays although its address fits
  // the pattern.
  EXPECT_EQ(rows("SELECT email FROM meeting_attendee ORDER BY rowid"),
            "me@acme.com;NULL;x@other.org");
  EXPECT_EQ(rows("SELECT details FROM activity"), R"({"query":"<redacted>"})");
}

TEST_F(ExclusionPurge, PurgeOfNothingLeavesTheLibraryAsItWas) {
  exec("INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome, details) "
       "VALUES ('mcp', 1, 'tool', 'search', 1, 'ok', '{\"query\":\"bo\"}')");
  auto purged = purge_excluded_db(pool(), matchers({"nobody@nowhere"}));
  ASSERT_TRUE(purged) << purged.error().message;
  EXPECT_EQ(purged->speakers_deleted, 0u);
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE isUser = 0"), "5");
  // The log is scrubbed only when a row was deleted, so the query is still readable here.
  EXPECT_EQ(rows("SELECT details FROM activity"), R"({"query":"bo"})");
}

TEST_F(ExclusionPurge, AFailedStepRollsTheWholePurgeBack) {
  // In SQLite, RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so
  // the speaker deleted earlier comes back only if the purge itself rolls back.
  exec("CREATE TRIGGER keep_attendees BEFORE DELETE ON meeting_attendee "
       "BEGIN SELECT RAISE(ABORT, 'held by test'); END");
  auto purged = purge_excluded_db(pool(), matchers({"*@acme.com"}));
  ASSERT_FALSE(purged);
  // The row id sits between the two fixed parts, so the message is checked from both ends.
  EXPECT_TRUE(purged.error().message.starts_with("Failed to delete attendee row "))
      << purged.error().message;
  EXPECT_TRUE(purged.error().message.ends_with(": held by test")) << purged.error().message;
  EXPECT_EQ(rows("SELECT COUNT(*) FROM speaker WHERE id = 's3'"), "1");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting_attendee"), "5");
}

} // namespace
} // namespace vorma::app::calendar
