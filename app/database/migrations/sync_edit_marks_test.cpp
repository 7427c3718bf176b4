// Edits of items already offered to sync mark them for the next gathering:
// writes to synced columns of a sent meeting and its rows, a sent tag or a
// sent dictation; never local-only columns, unsent items or deletions.
#include <string>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-sync-core/exchange/catalogue.h"

namespace vorma::app::database {
namespace {

// Two meetings with one row of every kind each, two tags and two
// dictations; the first of each was sent, the second never was.
constexpr std::string_view kLibrary =
    "INSERT INTO sync_sent VALUES ('m1', 'aa', 1);"
    "INSERT INTO sync_row VALUES ('tag', 't1', x'', '{}');"
    "INSERT INTO sync_dictation_sent VALUES ('d1', 'aa', 1);"
    "INSERT INTO speaker (id, label) VALUES ('s1', 'Ann');"
    "INSERT INTO meeting (id, startedAt, endedAt, state) VALUES ('m1', 1, 2, 'ended'), "
    "('m2', 1, 2, 'ended');"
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
    "DELETE FROM sync_dirty;";

// Where each synced table's sent and unsent row is, and the mark a write to
// the sent one makes.
struct TableRows {
  // Also the name that find_sync_table() looks up in the catalogue.
  std::string_view table;
  // An SQL condition pasted after WHERE, like unsent_row.
  std::string_view sent_row;
  std::string_view unsent_row;
  // Kind, id and generation as marks() prints them. The generation is 1 because the marks are
  // cleared before each write.
  std::string_view mark;
};
// A write to a row that belongs to a meeting marks the meeting, not the row: editing g1 gives
// meeting|m1|1. Tags and dictations are marked under their own ids. Tag t1 counts as sent through
// its sync_row entry, where meetings and dictations have their own sent tables.
constexpr TableRows kRows[] = {
    {"meeting", "id = 'm1'", "id = 'm2'", "meeting|m1|1"},
    {"segment", "id = 'g1'", "id = 'g2'", "meeting|m1|1"},
    {"summary", "id = 'su1'", "id = 'su2'", "meeting|m1|1"},
    {"note", "id = 'n1'", "id = 'n2'", "meeting|m1|1"},
    {"action_point", "id = 'ap1'", "id = 'ap2'", "meeting|m1|1"},
    {"action_point_meeting", "actionPointId = 'ap1'", "actionPointId = 'ap2'", "meeting|m1|1"},
    {"meeting_tag", "meetingId = 'm1'", "meetingId = 'm2'", "meeting|m1|1"},
    {"tag", "id = 't1'", "id = 't2'", "tag|t1|1"},
    {"dictation", "id = 'd1'", "id = 'd2'", "dictation|d1|1"},
};

// Tests start without marks. kLibrary stores the sent records before the items, so its own inserts
// can leave marks, and its last statement clears them.
class SyncEditMarks : public testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    exec(kLibrary);
  }
  // An item has one row here, and gen rises with further edits instead of rows being added.
  // Sorting by kind puts dictations before meetings and tags.
  std::string marks() { return rows("SELECT kind, id, gen FROM sync_dirty ORDER BY kind, id"); }
};

// Sets each column to itself, which is enough to fire a trigger that names the column and needs no
// made-up value that suits its type.
TEST_F(SyncEditMarks, EverySyncedColumnOfASentItemMarksItAndNoLocalColumnDoes) {
  // Fails when a table is added to the sync catalogue without a row in kRows, which would
  // otherwise leave its columns untested without notice.
  ASSERT_EQ(std::size(kRows), vorma::sync::sync_tables().size());
  for (const auto& rows : kRows) {
    const auto* table = vorma::sync::find_sync_table(rows.table);
    ASSERT_NE(table, nullptr) << rows.table;
    for (const auto columns : {table->synced_columns, table->local_columns}) {
      // True while the synced list is walked; the lists are told apart by where their data starts.
      const bool synced = columns.data() == table->synced_columns.data();
      for (const auto column : columns) {
        SCOPED_TRACE(fmt::format("{}.{}", rows.table, column));
        // Also starts the generation again: without it, the second synced column of a meeting
        // would read meeting|m1|2 and not match.
        exec("DELETE FROM sync_dirty");
        exec(fmt::format("UPDATE {0} SET {1} = {1} WHERE {2}", rows.table, column, rows.sent_row));
        EXPECT_EQ(marks(), synced ? std::string(rows.mark) : "");
        // Empties the table again, so that a mark found after the next write can come from the
        // unsent row alone.
        exec("DELETE FROM sync_dirty");
        exec(
            fmt::format("UPDATE {0} SET {1} = {1} WHERE {2}", rows.table, column, rows.unsent_row));
        EXPECT_EQ(marks(), "");
      }
    }
  }
}

// The steps build on each other without clearing, so each expected text holds all the marks made
// so far.
TEST_F(SyncEditMarks, EditsOfASentMeetingMarkItOnceWithARisingGeneration) {
  struct Step {
    std::string name;
    std::string sql;
    std::string marks; // after this step
  };
  // Meeting m1 gets generation 1 from the edited line, 2 from the redaction, 3 from the new line
  // and 4 from the new tag link. Local columns and rows of m2 leave it as it was. Renaming t1
  // marks the tag and leaves m1 at 4, although m1 carries that tag.
  const std::vector<Step> steps = {
      {"a line's speaker is local", "UPDATE segment SET speakerId = 's1' WHERE id = 'g1'", ""},
      {"a channel lock is local", "UPDATE meeting SET micLocked = 1 WHERE id = 'm1'", ""},
      {"an unsent meeting's line", "UPDATE segment SET text = 'bye' WHERE id = 'g2'", ""},
      {"an edited line", "UPDATE segment SET text = 'bye' WHERE id = 'g1'", "meeting|m1|1"},
      {"a redacted line", "UPDATE segment SET redacted = 1 WHERE id = 'g1'", "meeting|m1|2"},
      {"a new line",
       "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('g3', 'm1', 'system', 'new', 1, 2, 3)",
       "meeting|m1|3"},
      {"a new line of an unsent meeting",
       "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) VALUES "
       "('g4', 'm2', 'system', 'new', 1, 2, 3)",
       "meeting|m1|3"},
      {"a new tag on it marks the meeting", "INSERT INTO meeting_tag VALUES ('m1', 't2', 5)",
       "meeting|m1|4"},
      {"a renamed sent tag", "UPDATE tag SET name = 'Job' WHERE id = 't1'",
       "meeting|m1|4;tag|t1|1"},
      {"a renamed unsent tag", "UPDATE tag SET name = 'House' WHERE id = 't2'",
       "meeting|m1|4;tag|t1|1"},
      {"a cleaned sent dictation", "UPDATE dictation SET cleanedText = 'y' WHERE id = 'd1'",
       "dictation|d1|1;meeting|m1|4;tag|t1|1"},
      {"an unsent dictation", "UPDATE dictation SET cleanedText = 'y' WHERE id = 'd2'",
       "dictation|d1|1;meeting|m1|4;tag|t1|1"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    exec(step.sql);
    EXPECT_EQ(marks(), step.marks);
  }
}

// Deletes rows of the sent meeting, the sent tag and the sent dictation, each of which would leave
// a mark if it were edited.
TEST_F(SyncEditMarks, DeletionsMarkNothing) {
  // The meeting itself is kept for now, so a mark that one of these deletions put on m1 would
  // still be there to see.
  exec("DELETE FROM segment WHERE id = 'g1';"
       "DELETE FROM note WHERE id = 'n1';"
       "DELETE FROM meeting_tag WHERE meetingId = 'm1';"
       "DELETE FROM action_point_meeting WHERE meetingId = 'm1';"
       "DELETE FROM tag WHERE id = 't1';"
       "DELETE FROM dictation WHERE id = 'd1';");
  EXPECT_EQ(marks(), "");
  // Checked apart from its rows, as this deletion also takes along what is left of the meeting.
  exec("DELETE FROM meeting WHERE id = 'm1'");
  EXPECT_EQ(marks(), "");
}

// The mark is written inside the transaction of the edit that causes it, so neither can be stored
// without the other.
TEST_F(SyncEditMarks, AWriteAndItsMarkRollBackTogether) {
  // Held to the end of the test, so that the edit and both counts use one connection. SQLite shows
  // uncommitted changes to the connection that made them, and the first count depends on that.
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  {
    // Not committed: leaving this block destroys the transaction, which rolls it back.
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    ASSERT_EQ(
        testing::try_exec(writer->connection(), "UPDATE segment SET text = 'bye' WHERE id = 'g1'"),
        "");
    // Shows that the mark was made before the rollback; without this, the count of 0 below would
    // also hold if the edit had marked nothing.
    EXPECT_EQ(testing::rows_text(writer->connection(), "SELECT count(*) FROM sync_dirty"), "1");
  }
  EXPECT_EQ(testing::rows_text(writer->connection(), "SELECT count(*) FROM sync_dirty"), "0");
}

} // namespace
} // namespace vorma::app::database
