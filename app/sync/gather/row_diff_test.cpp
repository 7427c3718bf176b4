/*
 * Reads rows from a seeded library and diffs them, to pin down how keys and child rows are read
 * and when a field is sent, keeps its clock or fails the call. The tests seed first, then take the
 * pool's writer and do the reading on its connection. The diff tests pass the same row in several
 * times, so their order matters: the first call stores the digests and clocks that the later ones
 * are compared with.
 */
#include "app/sync/gather/row_diff.h"

#include <gtest/gtest.h>

#include "app/sync/gather/testing/exchange_library.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::find_sync_table;

class RowDiffTest : public testing::ExchangeLibraryTest {};

TEST_F(RowDiffTest, ALinkKeyWithoutABarReadsTheWholeKeyAsItsFirstHalf) {
  // The empty tag name leaves out the fixture's own tag and link, so the link made next is the
  // meeting's only one.
  seed_meeting("m1", 0, "");
  // The tag's id is empty, so the link's key text is "m1|". Asking for "m1" has to find it:
  // without a bar the whole text is the meeting's half and the tag's half stays empty.
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('', 'Blank', 1, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', '', 5)");
  auto writer = pool().lock_writer();
  auto row = read_row(writer->connection(), *find_sync_table("meeting_tag"), "m1");
  ASSERT_TRUE(row) << row.error();
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->pk, "m1|");
  // A key that matches no row is a success holding nothing, which is why the outer result is
  // asserted and only the inner one is expected to be empty.
  auto none = read_row(writer->connection(), *find_sync_table("meeting_tag"), "m2|");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(RowDiffTest, AMeetingsLinesAndTheirChangedOnesReadByStartTimeThenByInsertion) {
  seed_meeting("m1", 0, "");
  // Nothing here writes to `sync_changed_row` directly; the segment inserts must have left their
  // keys there, since the DELETE takes out a and e and the second read still expects the other
  // three.
  exec("INSERT INTO sync_sent VALUES ('m1', 'aa', 1);"
       "INSERT INTO segment (id, meetingId, source, startTime, endTime, createdAt) VALUES "
       "('c', 'm1', 'mic', 3, 4, 1), ('a', 'm1', 'mic', 1, 2, 1), ('d', 'm1', 'mic', 0, 1, 1), "
       "('b', 'm1', 'mic', 1, 2, 1), ('e', 'm1', 'mic', 2, 3, 1);"
       "DELETE FROM sync_changed_row WHERE pk IN ('a', 'e')");
  auto writer = pool().lock_writer();
  const auto& lines = *find_sync_table("segment");
  auto names = [](const std::vector<SyncedRow>& rows) {
    std::string out;
    for (const auto& row : rows)
      out += row.pk;
    return out;
  };
  auto all = read_child_rows(writer->connection(), lines, "m1");
  ASSERT_TRUE(all) << all.error();
  // The start times are d 0, a 1, b 1, e 2 and c 3; a and b tie, and a was inserted first. Without
  // a and e the same order leaves "dbc".
  EXPECT_EQ(names(*all), "dabec");
  auto changed = read_changed_child_rows(writer->connection(), lines, "m1");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(names(*changed), "dbc");
}

TEST_F(RowDiffTest, ABlobWhereNoneBelongsFailsTheRead) {
  seed_meeting("m1", 0, "");
  // SQLite does not turn a blob into text to suit its column, so the title really holds a blob
  // when it is read.
  exec("UPDATE meeting SET title = X'00ff'");
  auto writer = pool().lock_writer();
  auto rows = read_child_rows(writer->connection(), *find_sync_table("meeting"), "m1");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error(), "sync: meeting.title holds a blob");
  // A table without a meeting column has no child rows.
  auto tags = read_child_rows(writer->connection(), *find_sync_table("tag"), "m1");
  ASSERT_TRUE(tags);
  EXPECT_TRUE(tags->empty());
}

TEST_F(RowDiffTest, AFullRowWithoutChangesKeepsItsClocksAndTicksOnlyTheUnclocked) {
  seed_meeting("m1", 0, "");
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  const auto& links = *find_sync_table("action_point_meeting");
  auto row = read_row(conn, links, "m1-ap|m1");
  ASSERT_TRUE(row && *row);
  GatherContext context{.clock = engine_.clock, .now_ms = testing::kNowMs};
  // Nothing is stored for this link yet, so the first call sends it and stores its state; the
  // second finds the same digests and yields none.
  auto first = diff_row(conn, context, **row, false);
  ASSERT_TRUE(first && *first);
  auto unchanged = diff_row(conn, context, **row, false);
  ASSERT_TRUE(unchanged);
  EXPECT_FALSE(*unchanged);

  // A clock lost from the stored state is made anew; the others repeat.
  ASSERT_EQ(database::testing::try_exec(
                conn, "UPDATE sync_row SET clocks = json_remove(clocks, '$.linkedAt')"),
            "");
  auto full = diff_row(conn, context, **row, true);
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->present, (*first)->present);
  EXPECT_EQ((*full)->fields.at("meetingId"), (*first)->fields.at("meetingId"));
  // Both calls are given the same time, so the new clock is greater only because the clock itself
  // moves on with each tick.
  EXPECT_GT((*full)->fields.at("linkedAt").hlc, (*first)->fields.at("linkedAt").hlc);
}

// An unchanged row is answered from its stored digests, the same as when
// its clocks were read too: nothing sent, nothing written, no clock ticked,
// and stored clocks that do not read still fail it; with the full flag it
// still travels.
TEST_F(RowDiffTest, AnUnchangedRowAnswersAsWhenItsClocksWereRead) {
  seed_meeting("m1", 0, "");
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  const auto& meetings = *find_sync_table("meeting");
  auto row = read_row(conn, meetings, "m1");
  ASSERT_TRUE(row && *row);
  GatherContext context{.clock = engine_.clock, .now_ms = testing::kNowMs};
  auto first = diff_row(conn, context, **row, false);
  ASSERT_TRUE(first && *first);
  // Taken after the first diff has stored its state and before the unchanged ones run, so any
  // write or tick of theirs would show as a difference.
  const auto stored = database::testing::rows_text(conn, "SELECT hashes, clocks FROM sync_row");
  const auto clock = engine_.clock;

  // Covers both overloads: texts made inside the call, and texts handed in.
  for (const bool made_before : {false, true}) {
    SCOPED_TRACE(made_before);
    auto unchanged = made_before ? diff_written_row(conn, context, **row, false, row_texts(**row))
                                 : diff_written_row(conn, context, **row, false);
    ASSERT_TRUE(unchanged) << unchanged.error();
    EXPECT_FALSE(*unchanged);
  }
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT hashes, clocks FROM sync_row"), stored);
  EXPECT_EQ(engine_.clock, clock);

  auto full = diff_row(conn, context, **row, true);
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->fields.at("title"), (*first)->fields.at("title"));

  // One text is valid JSON but an array, the other an object whose clock is a number. The row's
  // digests still match in both rounds, so this shows that the short answer for an unchanged row
  // does not hide unreadable clocks.
  for (const std::string clocks : {R"(["not an object"])", R"({"title":7})"}) {
    SCOPED_TRACE(clocks);
    ASSERT_EQ(database::testing::try_exec(conn, "UPDATE sync_row SET clocks = '" + clocks +
                                                    "' WHERE pk = 'm1'"),
              "");
    auto bad = diff_row(conn, context, **row, false);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("sync: bad clocks for meeting/m1: ")) << bad.error();
  }
}

} // namespace
} // namespace vorma::app::sync
