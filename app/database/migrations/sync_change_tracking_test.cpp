// What the schema notes for gathering and for the tick: the rows of offered
// meetings written since they were gathered, the meetings to read whole, and
// the meetings and dictations never offered.
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::database {
namespace {

// Meeting m1 was offered, m2 never was; one row of every meeting-owned
// table each; dictation d1 was offered, d2 never was.
constexpr std::string_view kLibrary =
    "INSERT INTO speaker (id, label) VALUES ('s1', 'Ann');"
    "INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('m1', 1, 2, 'ended'), "
    "('m2', 1, 2, 'ended'), ('m3', 1, 2, 'ended');"
    "INSERT INTO sync_sent VALUES ('m1', 'aa', 1), ('m3', 'aa', 1);"
    "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
    "('g1', 'm1', 'system', 'hello', 0, 1, 1), ('g2', 'm2', 'system', 'hello', 0, 1, 1);"
    "INSERT INTO summary (id, meetingId, kind, content, createdAt) VALUES "
    "('su1', 'm1', 'brief', 'x', 1), ('su2', 'm2', 'brief', 'x', 1);"
    "INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
    "('n1', 'm1', 'x', 1, 1), ('n2', 'm2', 'x', 1, 1);"
    "INSERT INTO action_point (id, sourceMeetingId, description, createdAt, updatedAt) VALUES "
    "('ap1', 'm1', 'x', 1, 1), ('ap2', 'm2', 'x', 1, 1);"
    "INSERT INTO action_point_meeting VALUES ('ap1', 'm1', 1), ('ap2', 'm2', 1);"
    "INSERT INTO tag VALUES ('t1', 'Work', 10, 1), ('t2', 'Home', 20, 1);"
    "INSERT INTO meeting_tag VALUES ('m1', 't1', 1), ('m2', 't2', 1);"
    "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
    "('d1', 'x', 1, 1, 1), ('d2', 'x', 1, 1, 1);"
    "INSERT INTO sync_dictation_sent VALUES ('d1', 'aa', 1);"
    "DELETE FROM sync_changed_row; DELETE FROM sync_reread_meeting;";

// One meeting-owned table as the first test walks it. The two row fields are SQL conditions pasted
// after WHERE, so they must match exactly one row of kLibrary.
struct TableRows {
  std::string_view table;
  std::string_view sent_row;
  std::string_view unsent_row;
  // Written as changed() prints it: table, primary key and meeting joined by '|'. A two-column key
  // is itself joined by '|', so the link row of ap1 and m1 reads action_point_meeting|ap1|m1|m1,
  // where the last m1 is the meeting.
  std::string_view note; // what a write to the sent row leaves
};
// Tags and dictations are left out because a write to them leaves no note; a step of the next test
// shows that.
constexpr TableRows kRows[] = {
    {"meeting", "id = 'm1'", "id = 'm2'", "meeting|m1|m1"},
    {"segment", "id = 'g1'", "id = 'g2'", "segment|g1|m1"},
    {"summary", "id = 'su1'", "id = 'su2'", "summary|su1|m1"},
    {"note", "id = 'n1'", "id = 'n2'", "note|n1|m1"},
    {"action_point", "id = 'ap1'", "id = 'ap2'", "action_point|ap1|m1"},
    {"action_point_meeting", "actionPointId = 'ap1'", "actionPointId = 'ap2'",
     "action_point_meeting|ap1|m1|m1"},
    {"meeting_tag", "meetingId = 'm1'", "meetingId = 'm2'", "meeting_tag|m1|t1|m1"},
};

// Tests start with no notes and no meetings to reread: filling kLibrary leaves entries in both
// tables, and its last two statements clear them.
class SyncChangeTracking : public testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec(kLibrary);
  }
  // Sorted by table and key, so the text doesn't depend on the order of writes. Rows are joined by
  // ';', and an empty table gives an empty string.
  std::string changed() {
    return rows("SELECT tbl, pk, meetingId FROM sync_changed_row ORDER BY tbl, pk");
  }
  std::string reread() { return rows("SELECT meetingId FROM sync_reread_meeting ORDER BY 1"); }
  std::string unsent() { return rows("SELECT kind, id FROM sync_unsent ORDER BY kind, id"); }
};

// Sets a column to itself, so no value changes and no valid value has to be made up for it. An
// UPDATE OF trigger in SQLite fires on the columns named in SET, whether or not their values
// differ, so this shows which columns are watched.
TEST_F(SyncChangeTracking, EverySyncedColumnOfAnOfferedMeetingsRowIsNotedAndNoLocalColumnIs) {
  // The loop variable hides the fixture's rows() in this body; changed() is a member function and
  // still reaches it.
  for (const auto& rows : kRows) {
    const auto* table = vorma::sync::find_sync_table(rows.table);
    ASSERT_NE(table, nullptr) << rows.table;
    for (const auto columns : {table->synced_columns, table->local_columns}) {
      // Tells which of the two lists is being walked by comparing where it starts, so that one
      // body can serve both.
      const bool synced = columns.data() == table->synced_columns.data();
      for (const auto column : columns) {
        SCOPED_TRACE(fmt::format("{}.{}", rows.table, column));
        // A note left by the column before would let a synced column pass without being noted, and
        // would make a local one fail.
        exec("DELETE FROM sync_changed_row");
        exec(fmt::format("UPDATE {0} SET {1} = {1} WHERE {2}", rows.table, column, rows.sent_row));
        EXPECT_EQ(changed(), synced ? std::string(rows.note) : "");
        // The sent row's note has to go before the row of m2 is written, as that write is expected
        // to leave the table empty.
        exec("DELETE FROM sync_changed_row");
        exec(
            fmt::format("UPDATE {0} SET {1} = {1} WHERE {2}", rows.table, column, rows.unsent_row));
        EXPECT_EQ(changed(), "");
      }
    }
  }
  // Plain column writes are noted row by row and queue no meeting to be read whole.
  EXPECT_EQ(reread(), "");
}

// The steps run on one library without clearing, so each expected text is the whole table after
// that step and the order of the steps matters.
TEST_F(SyncChangeTracking, NotesFollowARowToTheMeetingItBelongsToNow) {
  struct Step {
    std::string name;
    std::string sql;
    std::string changed; // after this step
  };
  // Line g3 is noted under m1, then under m3 once it moves: the note is replaced, not added to.
  // Moving g1 to m2, which was never offered, leaves no note for g1, and moving it back to m1
  // notes it there. Deleting m3 then removes the notes of g3 and of the tag link, so that g1's
  // remains.
  const std::vector<Step> steps = {
      {"a new line",
       "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
       "createdAt) VALUES ('g3', 'm1', 'system', 'new', 1, 2, 3)",
       "segment|g3|m1"},
      {"moved to another offered meeting", "UPDATE segment SET meetingId = 'm3' WHERE id = 'g3'",
       "segment|g3|m3"},
      {"moved to a meeting never offered", "UPDATE segment SET meetingId = 'm2' WHERE id = 'g1'",
       "segment|g3|m3"},
      {"moved back", "UPDATE segment SET meetingId = 'm1' WHERE id = 'g1'",
       "segment|g1|m1;segment|g3|m3"},
      {"a new tag on an offered meeting", "INSERT INTO meeting_tag VALUES ('m3', 't2', 5)",
       "meeting_tag|m3|t2|m3;segment|g1|m1;segment|g3|m3"},
      {"tags and dictations are no meeting's rows",
       "UPDATE tag SET hue = 5; UPDATE dictation SET text = 'y'",
       "meeting_tag|m3|t2|m3;segment|g1|m1;segment|g3|m3"},
      {"a deleted meeting takes its notes along", "DELETE FROM meeting WHERE id = 'm3'",
       "segment|g1|m1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    exec(step.sql);
    EXPECT_EQ(changed(), step.changed);
  }
}

// Follows m2 through being offered, losing its sent record, being offered again and being deleted.
TEST_F(SyncChangeTracking, AMeetingIsReadWholeFromTheMomentItIsOffered) {
  exec("INSERT INTO sync_sent VALUES ('m2', 'aa', 5)");
  EXPECT_EQ(reread(), "m2");
  // Offered again after its record went: read whole again.
  exec("DELETE FROM sync_reread_meeting; DELETE FROM sync_sent WHERE meetingId = 'm2'");
  // The list was emptied just before the sent record went, so this shows that losing the record
  // queues nothing by itself.
  EXPECT_EQ(reread(), "");
  exec("INSERT INTO sync_sent VALUES ('m2', 'bb', 6)");
  EXPECT_EQ(reread(), "m2");
  // The meeting is still queued here, so the deletion has an entry to take away.
  exec("DELETE FROM meeting WHERE id = 'm2'");
  EXPECT_EQ(reread(), "");
}

// The library starts without stored digests for these rows, so each one is inserted first and then
// deleted; it is the deletion that must queue m1.
TEST_F(SyncChangeTracking, AMeetingWhoseRowLostItsStoredDigestsIsReadWhole) {
  // Keys are given as sync_row stores them, with the parts of a two-column key joined by '|'. Each
  // of these rows belongs to m1.
  const std::vector<std::pair<std::string, std::string>> states = {
      {"meeting", "m1"},       {"segment", "g1"},       {"summary", "su1"},
      {"note", "n1"},          {"action_point", "ap1"}, {"action_point_meeting", "ap1|m1"},
      {"meeting_tag", "m1|t1"}};
  for (const auto& [tbl, pk] : states) {
    SCOPED_TRACE(tbl);
    // The doubled braces are fmt's escape and reach SQLite as '{}'. The plain exec() calls further
    // down need no escape.
    exec(fmt::format("INSERT INTO sync_row VALUES ('{}', '{}', x'', '{{}}')", tbl, pk));
    exec(fmt::format("DELETE FROM sync_row WHERE tbl = '{}' AND pk = '{}'", tbl, pk));
    EXPECT_EQ(reread(), "m1");
    // Without this, m1 queued by one table would make the check pass for the next.
    exec("DELETE FROM sync_reread_meeting");
  }
  // A tag, a dictation or a row already gone has no meeting to read again.
  exec("INSERT INTO sync_row VALUES ('tag', 't1', x'', '{}'), ('dictation', 'd1', x'', '{}'), "
       "('segment', 'gone', x'', '{}'); DELETE FROM sync_row");
  EXPECT_EQ(reread(), "");
  // Deleting a meeting drops its rows' digests and leaves nothing behind.
  exec("INSERT INTO sync_row VALUES ('segment', 'g1', x'', '{}'); DELETE FROM meeting WHERE id = "
       "'m1'");
  // As the loop above shows, losing the digest of g1 queues m1 while the meeting exists; here the
  // meeting goes too, so no entry may stay.
  EXPECT_EQ(reread(), "");
}

// Compares the stored set with one worked out afresh from the item and sent tables after each
// write, so the steps need no expected texts of their own.
TEST_F(SyncChangeTracking, TheUnsentSetHoldsExactlyTheItemsWithoutASentRecord) {
  // Despite its name, this selects the items that have no sent record. Its columns and order match
  // those of unsent(), so the two texts can be compared directly.
  const std::string offered_only =
      "SELECT 'dictation', id FROM dictation d WHERE NOT EXISTS (SELECT 1 FROM "
      "sync_dictation_sent WHERE dictationId = d.id) UNION ALL SELECT 'meeting', id FROM meeting "
      "m WHERE NOT EXISTS (SELECT 1 FROM sync_sent WHERE meetingId = m.id) ORDER BY 1, 2";
  // Both sides are inserted, deleted and given new ids, and one record is replaced in place. The
  // unsent meetings go from m2 to m2 and m4, back to m2 once m4 is sent, then to m1 and m2 when m1
  // loses its record. Replacing m4's record changes nothing, and moving m3's record to m2 leaves
  // m1 and m3.
  const std::vector<std::string> steps = {
      "INSERT INTO meeting (id, startedAt) VALUES ('m4', 1)",
      "INSERT INTO sync_sent VALUES ('m4', 'aa', 1)",
      "DELETE FROM sync_sent WHERE meetingId = 'm1'",
      "INSERT OR REPLACE INTO sync_sent VALUES ('m4', 'bb', 2)",
      "UPDATE sync_sent SET meetingId = 'm2' WHERE meetingId = 'm3'",
      "UPDATE meeting SET id = 'm5' WHERE id = 'm4'",
      "DELETE FROM meeting WHERE id = 'm5'",
      "DELETE FROM sync_sent WHERE meetingId = 'gone'",
      "INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) VALUES "
      "('d3', 'x', 1, 1, 1)",
      "INSERT INTO sync_dictation_sent VALUES ('d3', 'aa', 1)",
      "DELETE FROM sync_dictation_sent WHERE dictationId = 'd1'",
      "UPDATE sync_dictation_sent SET dictationId = 'd2' WHERE dictationId = 'd3'",
      "UPDATE dictation SET id = 'd4' WHERE id = 'd1'",
      "DELETE FROM dictation WHERE id = 'd4'",
  };
  // A fixed starting point, so that the test doesn't rest on the comparison alone: d1, m1 and m3
  // have sent records, d2 and m2 have none.
  EXPECT_EQ(unsent(), "dictation|d2;meeting|m2");
  for (const auto& sql : steps) {
    SCOPED_TRACE(sql);
    exec(sql);
    EXPECT_EQ(unsent(), rows(offered_only));
  }
}

} // namespace
} // namespace vorma::app::database
