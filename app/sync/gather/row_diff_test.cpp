#include "app/sync/gather/row_diff.h"

#include <gtest/gtest.h>

#include "app/sync/gather/testing/exchange_library.h"

namespace vorma::app::sync {
namespace {

using vorma::sync::find_sync_table;

class RowDiffTest : public testing::ExchangeLibraryTest {};

TEST_F(RowDiffTest, ALinkKeyWithoutABarReadsTheWholeKeyAsItsFirstHalf) {
  seed_meeting("m1", 0, "");
  exec("INSERT INTO tag (id, name, hue, createdAt) VALUES ('', 'Blank', 1, 1);"
       "INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('m1', '', 5)");
  auto writer = pool().lock_writer();
  auto row = read_row(writer->connection(), *find_sync_table("meeting_tag"), "m1");
  ASSERT_TRUE(row) << row.error();
  ASSERT_TRUE(*row);
  EXPECT_EQ((*row)->pk, "m1|");
  auto none = read_row(writer->connection(), *find_sync_table("meeting_tag"), "m2|");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(RowDiffTest, ABlobWhereNoneBelongsFailsTheRead) {
  seed_meeting("m1", 0, "");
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
  EXPECT_GT((*full)->fields.at("linkedAt").hlc, (*first)->fields.at("linkedAt").hlc);
}

} // namespace
} // namespace vorma::app::sync
