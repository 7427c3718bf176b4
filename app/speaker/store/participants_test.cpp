/*
 * Runs the reads and writes of a meeting's participants against a test store and checks the rows
 * they leave. Starting rows come from the fixture's helpers or from raw SQL, and results are
 * compared through the functions' return values, direct SELECTs and captured log lines. Two tables
 * carry the state: meeting_participant says who is in a meeting, and meeting_removed_speaker holds
 * the marks that keep automatic additions out. The table-driven tests run their cases in order on
 * one store, so a later case may rely on what an earlier one wrote.
 */
#include "app/speaker/store/participants.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/speaker/testing/store_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker::store {
namespace {

// Success becomes the text "no error", so a call that was expected to fail shows up as a plain
// string mismatch instead of reading an error that is not there.
template <class T> std::string error_of(const Result<T>& result) {
  return result ? std::string("no error") : result.error().message;
}

// Two meetings stand ready for each test: "m" is the one mostly under test, and rows in "other"
// show that a read or write stays within its meeting.
class Participants : public testing::store::StoreLibraryTest {
protected:
  void SetUp() override {
    StoreLibraryTest::SetUp();
    meeting("m");
    meeting("other");
  }
};

TEST_F(Participants, AMeetingWithoutParticipantsReadsEmpty) {
  auto speakers = list_meeting_participants(pool(), "m");
  auto ids = list_meeting_participant_ids(pool(), "m");
  auto channels = list_meeting_participant_channels(pool(), "m");
  auto removals = removed_speaker_ids(pool(), "m");
  // The results are dereferenced below, so a failed read has to end the test here. Having no rows
  // is a success with an empty container, not an error.
  ASSERT_TRUE(speakers && ids && channels && removals);
  EXPECT_TRUE(speakers->empty());
  EXPECT_TRUE(ids->empty());
  EXPECT_TRUE(channels->empty());
  EXPECT_TRUE(removals->empty());
}

TEST_F(Participants, SpeakersSortByLabelIgnoringCaseWithUnnamedLast) {
  // Plain byte order would put "Maple" before "cedar", because capitals have lower codes; cedar
  // coming first shows that case is ignored. "Ash" would lead the list if the other meeting's
  // participant leaked in.
  speaker("maple", "Maple", 2);
  speaker("cedar", "cedar", 3);
  speaker("nameless");
  speaker("elsewhere", "Ash");
  // Added in an order that differs from the expected one, so the result cannot be right by
  // insertion order alone.
  for (const char* id : {"nameless", "maple", "cedar"})
    participant("m", id);
  participant("other", "elsewhere");
  auto speakers = list_meeting_participants(pool(), "m");
  ASSERT_TRUE(speakers) << speakers.error().message;
  ASSERT_EQ(speakers->size(), 3u);
  // Compares the whole speaker, so the 3 given above has to come back with the id and label.
  EXPECT_EQ((*speakers)[0], (Speaker{"cedar", "cedar", std::nullopt, 3}));
  EXPECT_EQ((*speakers)[1].id, "maple");
  EXPECT_EQ((*speakers)[2].id, "nameless");
}

TEST_F(Participants, IdsChannelsAndRemovalsOfOneMeeting) {
  speaker("ana");
  speaker("bo");
  speaker("cy");
  participant("m", "ana", "mic");
  participant("m", "bo");
  participant("other", "cy", "system");
  // The marks are crossed with the participants: cy is removed from "m" but takes part in "other",
  // and ana the reverse. A read that ignored the meeting, or mixed up the two tables, would return
  // an extra id.
  removed("m", "cy");
  removed("other", "ana");

  auto ids = list_meeting_participant_ids(pool(), "m");
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (std::vector<std::string>{"ana", "bo"}));
  auto channels = list_meeting_participant_channels(pool(), "m");
  ASSERT_TRUE(channels) << channels.error().message;
  EXPECT_EQ(*channels, (std::vector<ParticipantChannel>{{"ana", "mic"}, {"bo", std::nullopt}}));
  auto removals = removed_speaker_ids(pool(), "m");
  ASSERT_TRUE(removals) << removals.error().message;
  EXPECT_EQ(*removals, (std::set<std::string, std::less<>>{"cy"}));
}

TEST_F(Participants, UnreadableRowsAreSkippedWithAWarning) {
  speaker("ok", "Ok");
  participant("m", "ok");
  // A BLOB id keeps its type under TEXT affinity; a huge colour leaves 32 bits.
  exec("INSERT INTO speaker (id, label, color) VALUES (X'6869', 'Blob', 1), ('wide', 'Wide', 1);"
       "UPDATE speaker SET color = 9999999999 WHERE id = 'wide';"
       "INSERT INTO meeting_participant (meetingId, speakerId, addedAt) VALUES "
       "('m', X'6869', 1), ('m', 'wide', 1);"
       "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES "
       "('m', X'6869', 1), ('m', 'ok', 1)");
  // Has to exist before the reads to catch their warnings. Each read has its own message prefix,
  // so one capture can serve all four.
  vorma::testing::LogCapture logs;
  auto speakers = list_meeting_participants(pool(), "m");
  ASSERT_TRUE(speakers) << speakers.error().message;
  // Three participants are stored and one survives: the BLOB row fails on its id, and "wide" on a
  // colour of 9999999999, above the 32-bit maximum of 2147483647. The read itself still succeeds.
  ASSERT_EQ(speakers->size(), 1u);
  EXPECT_EQ((*speakers)[0].id, "ok");
  EXPECT_TRUE(logs.contains("Skipping malformed participant row: "));
  auto ids = list_meeting_participant_ids(pool(), "m");
  ASSERT_TRUE(ids) << ids.error().message;
  // This read needs no colour, so "wide" is returned and only the BLOB id is dropped.
  EXPECT_EQ(*ids, (std::vector<std::string>{"ok", "wide"}));
  EXPECT_TRUE(logs.contains("Skipping malformed participant id: "));
  auto channels = list_meeting_participant_channels(pool(), "m");
  ASSERT_TRUE(channels) << channels.error().message;
  // "ok" and "wide" again: the channel read does not touch the colour either.
  EXPECT_EQ(channels->size(), 2u);
  EXPECT_TRUE(logs.contains("Skipping malformed channel row: "));
  auto removals = removed_speaker_ids(pool(), "m");
  ASSERT_TRUE(removals) << removals.error().message;
  EXPECT_EQ(*removals, (std::set<std::string, std::less<>>{"ok"}));
  EXPECT_TRUE(logs.contains("Skipping malformed removed-speaker row: "));
}

TEST_F(Participants, AFailingReadNamesItself) {
  exec("DROP TABLE meeting_participant; DROP TABLE meeting_removed_speaker");
  // A reader that knew the schema before the drop fails at the query rather
  // than at the prepare, so the reads on a reader may give either text.
  const std::pair<std::function<std::string()>, std::vector<std::string>> cases[] = {
      {[&] { return error_of(list_meeting_participants(pool(), "m")); },
       {"Failed to prepare list_meeting_participants: no such table: meeting_participant",
        "Failed to query meeting participants: no such table: meeting_participant"}},
      {[&] { return error_of(list_meeting_participant_channels(pool(), "m")); },
       {"Failed to prepare list_meeting_participant_channels: no such table: meeting_participant",
        "Failed to query participant channels: no such table: meeting_participant"}},
      {[&] { return error_of(list_meeting_participant_ids(pool(), "m")); },
       {"Failed to prepare list_meeting_participant_ids: no such table: meeting_participant"}},
      {[&] { return error_of(removed_speaker_ids(pool(), "m")); },
       {"Failed to prepare removed_speaker_ids: no such table: meeting_removed_speaker"}},
      {[&] { return error_of(auto_add_participant(pool(), "m", "me")); },
       {"Failed to auto-add meeting participant (m, me): no such table: meeting_participant"}},
  };
  // The lambdas delay the calls until this loop, so each one runs after the tables are dropped.
  // The error must equal one of the listed texts in full; a matching prefix is not enough.
  for (const auto& [read, texts] : cases) {
    const std::string error = read();
    EXPECT_NE(std::find(texts.begin(), texts.end(), error), texts.end()) << error;
  }
}

TEST_F(Participants, AutoAddRespectsExistingRowsAndRemovals) {
  speaker("ana");
  participant("m", "me", "mic", 5);
  // The mark covers "m" only, which is why the cases expect ana to be refused there and accepted
  // in "other".
  removed("m", "ana");
  struct Case {
    const char* meeting;
    const char* speaker;
    bool added;
    // Columns are joined by "|", a null reads as NULL, and an empty string means the pair has no
    // row.
    const char* rows; // the pair's row afterwards: addedAt|channel
  };
  const Case cases[] = {
      {"m", "me", false, "5.0|mic"}, // already a participant: kept as it was
      {"m", "ana", false, ""},       // removed by the user
      {"other", "ana", true, "now|NULL"},
      {"other", "ana", false, "now|NULL"}, // the second call finds the row
  };
  // Order matters: the fourth case expects false only because the third has just inserted the same
  // pair.
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.meeting, c.speaker));
    auto added = auto_add_participant(pool(), c.meeting, c.speaker);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, c.added);
    // The time of a new row cannot be predicted, so any addedAt above 1e9 seconds is shown as
    // "now". The prepared row's 5 stays below that and prints as 5.0, which proves that it was not
    // rewritten.
    EXPECT_EQ(rows(fmt::format("SELECT CASE WHEN addedAt > 1e9 THEN 'now' ELSE addedAt END, "
                               "channel FROM meeting_participant WHERE meetingId = '{}' AND "
                               "speakerId = '{}'",
                               c.meeting, c.speaker)),
              c.rows);
  }
}

TEST_F(Participants, TheUsersAdditionLiftsARemovalAndKeepsAnExistingRow) {
  speaker("ana");
  speaker("bo");
  speaker("cy");
  removed("m", "ana");
  participant("m", "bo", "system", 5);
  struct Case {
    const char* speaker;
    // In the order inserted, removal_cleared: {true, true} means that a new row was added and a
    // mark lifted, {true, false} that there was no mark to lift.
    ParticipantInsert result;
    const char* row; // addedAt|channel afterwards
  };
  const Case cases[] = {
      {"ana", {true, true}, "now|NULL"},    // removed earlier
      {"bo", {false, false}, "5.0|system"}, // already there: row, time and pin kept
      {"cy", {true, false}, "now|NULL"},
      {"ana", {false, false}, "now|NULL"}, // the second time finds the row
  };
  // ana comes twice on purpose. The first call uses up the mark and adds the row, so the second
  // has nothing left to do and reports false for both.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speaker);
    auto added = insert_participant_clearing_removal(pool(), "m", c.speaker);
    ASSERT_TRUE(added) << added.error().message;
    EXPECT_EQ(*added, c.result);
    EXPECT_EQ(rows(fmt::format("SELECT CASE WHEN addedAt > 1e9 THEN 'now' ELSE addedAt END, "
                               "channel FROM meeting_participant WHERE meetingId = 'm' AND "
                               "speakerId = '{}'",
                               c.speaker)),
              c.row);
  }
  // Counts the marks of all meetings: ana's was the only one, and no addition may leave or create
  // another.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker"), "0");

  // With the removal gone, automatic additions may bring the speaker back.
  ASSERT_TRUE(remove_meeting_participant(pool(), "m", "ana", false));
  // The removal just above passed false, so it deleted the row without leaving a mark; neither a
  // row nor a mark stands in the way of this insert.
  auto again = auto_add_participant(pool(), "m", "ana");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(*again);
}

TEST_F(Participants, RemovalIsRecordedOnlyWhenAsked) {
  speaker("ana");
  speaker("bo");
  participant("m", "ana");
  participant("other", "ana");
  // An old mark with a known time, for a speaker who is in neither meeting, to see later whether a
  // second removal refreshes it.
  removed("other", "bo"); // removedAt 1

  ASSERT_TRUE(remove_meeting_participant(pool(), "m", "ana", false));
  // Only the row of "m" is gone; the same speaker's row in "other" has to survive.
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_participant WHERE speakerId = 'ana'"), "other");
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_removed_speaker WHERE speakerId = 'ana'"), "0");

  // Not a participant of "m" any more: the removal is recorded all the same.
  ASSERT_TRUE(remove_meeting_participant(pool(), "m", "ana", true));
  ASSERT_TRUE(remove_meeting_participant(pool(), "other", "ana", true));
  ASSERT_TRUE(remove_meeting_participant(pool(), "other", "bo", true)); // renewed
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant WHERE speakerId = 'ana'"), "0");
  // The last column is 1 for a mark with a current time. Bo's mark started at 1 and would print 0
  // if it had been kept as it was; a single row for bo also shows that renewing does not add a
  // duplicate.
  EXPECT_EQ(rows("SELECT meetingId, speakerId, removedAt > 1e9 FROM meeting_removed_speaker "
                 "ORDER BY meetingId, speakerId"),
            "m|ana|1;other|ana|1;other|bo|1");
  // The mark was recorded when ana no longer had a row in "m", and it blocks the automatic
  // addition all the same.
  auto blocked = auto_add_participant(pool(), "m", "ana");
  ASSERT_TRUE(blocked) << blocked.error().message;
  EXPECT_FALSE(*blocked);
}

TEST_F(Participants, AFailedWriteLeavesBothTablesAsTheyWere) {
  speaker("ana");
  removed("m", "ana");
  participant("other", "ana", "mic");
  // The removal is lifted before the insert fails: the rollback must bring it back.
  exec("CREATE TRIGGER refuse_add BEFORE INSERT ON meeting_participant "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"
       "CREATE TRIGGER refuse_remove BEFORE DELETE ON meeting_participant "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Taken once the set-up is complete, with all columns of both tables, so that even a changed
  // time or channel would show in the comparison at the end.
  const std::string before = rows("SELECT * FROM meeting_participant") + " / " +
                             rows("SELECT * FROM meeting_removed_speaker");

  EXPECT_EQ(error_of(insert_participant_clearing_removal(pool(), "m", "ana")),
            "Failed to add meeting participant (m, ana): refused");
  // Asks for the removal to be recorded, so a mark for ana in "other" would appear in the final
  // comparison if it outlived the refused delete.
  const Status dropped = remove_meeting_participant(pool(), "other", "ana", true);
  EXPECT_EQ(dropped ? std::string("no error") : dropped.error().message,
            "Failed to remove meeting participant (other, ana): refused");
  EXPECT_EQ(rows("SELECT * FROM meeting_participant") + " / " +
                rows("SELECT * FROM meeting_removed_speaker"),
            before);
}

TEST_F(Participants, AnUnknownMeetingOrSpeakerIsRefusedByTheSchema) {
  // Each call breaks one foreign key only: here the meeting is missing while the speaker "me"
  // exists, below it is the other way round.
  EXPECT_EQ(error_of(insert_participant_clearing_removal(pool(), "nowhere", "me")),
            "Failed to add meeting participant (nowhere, me): FOREIGN KEY constraint failed");
  EXPECT_EQ(error_of(insert_participant_clearing_removal(pool(), "m", "nobody")),
            "Failed to add meeting participant (m, nobody): FOREIGN KEY constraint failed");
  // Counts over all meetings, so a row left behind by either refused call would be found.
  EXPECT_EQ(rows("SELECT count(*) FROM meeting_participant"), "0");
}

} // namespace
} // namespace vorma::app::speaker::store
