/*
 * Runs the sync_state functions against the fixture's library database and checks the stored rows
 * as well as the returned values. Most tests hold the writer and pass its connection in, as
 * callers do; the `is_stopped` test holds none, because that function locks the writer itself. The
 * last test removes the table to reach each error path.
 */
#include "app/sync/store/sync_state.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/store/sync_db_error.h"

namespace vorma::app::sync {
namespace {

class SyncStateTest : public database::testing::LibraryTest {};

TEST_F(SyncStateTest, WriteUpsertsOneKeyAndReadGivesItBack) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();

  // A key never written must read as success holding no value, not as an error.
  auto missing = read_sync_state(conn, "joining");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(write_sync_state(conn, "joining", "1"));
  // The second write meets the row left by the first, so it takes the ON CONFLICT branch.
  ASSERT_TRUE(write_sync_state(conn, "joining", "2"));
  // Values are bound, never part of the SQL.
  ASSERT_TRUE(write_sync_state(conn, "k'); DROP TABLE sync_state; --", "x'y"));
  EXPECT_EQ(read_sync_state(conn, "joining").value(), "2");
  EXPECT_EQ(read_sync_state(conn, "k'); DROP TABLE sync_state; --").value(), "x'y");
  // Two rows: "joining", written twice, and the key that looks like SQL. The table is still there
  // to be counted.
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT count(*) FROM sync_state"), "2");
}

TEST_F(SyncStateTest, WritesJoinTheCallersTransaction) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  {
    // The transaction is never committed, so leaving the block undoes it. Had either function
    // committed on its own, rows would remain for the count below.
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write_sync_state(writer->connection(), "joining", "1"));
    ASSERT_TRUE(record_problem(writer->connection(), "problem:expired", "Dropped", 1000));
  } // rolled back
  EXPECT_EQ(database::testing::rows_text(writer->connection(), "SELECT count(*) FROM sync_state"),
            "0");
}

TEST_F(SyncStateTest, ProblemsKeepTheirMessageAndTimeInSeconds) {
  struct Case {
    std::uint64_t now_ms;
    std::string at;
  };
  const std::vector<Case> cases = {
      {1767110400123, "1767110400.123"}, {1767110400000, "1767110400"}, {1500, "1.5"}, {0, "0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    auto writer = pool().lock_writer();
    ASSERT_TRUE(writer);
    // An earlier problem under the same key makes the next call replace both rows; "first" and its
    // time must not survive in the result.
    ASSERT_TRUE(record_problem(writer->connection(), "problem:expired", "first", 1));
    ASSERT_TRUE(record_problem(writer->connection(), "problem:expired",
                               "Dropped changes that couldn't sync for 30 days", c.now_ms));
    // Columns are joined by "|" and rows by ";". Sorting by key puts the message ahead of its
    // ":at" row.
    EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                           "SELECT k, v FROM sync_state ORDER BY k"),
              "problem:expired|Dropped changes that couldn't sync for 30 days;"
              "problem:expired:at|" +
                  c.at);
  }
}

TEST_F(SyncStateTest, StoppedIsTheStoppedKey) {
  EXPECT_EQ(is_stopped(pool()), false);
  // The value is "fork", not a flag such as "1", which shows that any row under the key means
  // stopped.
  exec("INSERT INTO sync_state (k, v) VALUES ('stopped', 'fork')");
  EXPECT_EQ(is_stopped(pool()), true);
}

TEST_F(SyncStateTest, DatabaseFailuresNameTheirStep) {
  exec("DROP TABLE sync_state");
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto& conn = writer->connection();
  const std::string cause = "no such table: sync_state";
  auto read = read_sync_state(conn, "hlc");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "sync: read sync_state failed: " + cause);
  auto write = write_sync_state(conn, "hlc", "x");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error(), "sync: write sync_state failed: " + cause);
  auto problem = record_problem(conn, "problem:x", "y", 0);
  ASSERT_FALSE(problem);
  EXPECT_EQ(problem.error(), "sync: record problem failed: " + cause);
  // The wording helper is also checked alone, with a step and a cause that need no database.
  EXPECT_EQ(sync_db_error("clear queued marks", "disk I/O error"),
            "sync: clear queued marks failed: disk I/O error");
}

} // namespace
} // namespace vorma::app::sync
