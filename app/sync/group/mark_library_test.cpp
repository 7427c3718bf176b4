/*
 * Checks that mark_library refuses to work outside a transaction, and that inside one it replaces
 * old marks with those of finished items not offered before. SetUp fills the library with one item
 * for each case, and the tests compare the rows of sync_dirty and the two sent tables as text.
 */
#include "app/sync/group/mark_library.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/sync/engine/sync_engine.h"
#include "vorma-sync-core/testing/opening_fixture.h"

namespace vorma::app::sync {
namespace {

namespace vs = vorma::sync;

class MarkLibrary : public database::testing::LibraryTest {
protected:
  const std::uint64_t now = now_ms();
  const vs::DeviceId self = vs::testing::member_a().record.id;
  // The clock is in milliseconds and the library's times are in seconds: divide by 1000, then take
  // off 3 * 3600 = 10800 seconds.
  const double hours_ago = static_cast<double>(now) / 1000.0 - 3 * 3600;

  void SetUp() override {
    LibraryTest::SetUp();
    // Ended three hours ago and never offered; ended and offered before;
    // still recording; a dictation an hour old; a stale mark of a tag.
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                     "('m-new', 'New', {0}, {0} + 60, 'ended'), "
                     "('m-sent', 'Sent', {0}, {0} + 60, 'ended'), "
                     "('m-live', 'Live', {0}, NULL, 'recording')",
                     hours_ago));
    // The origin differs from this device's id, so a test can tell whether the row was rewritten.
    exec("INSERT INTO sync_sent (meetingId, origin, at) VALUES ('m-sent', 'elsewhere', 1)");
    // Adding 7200 seconds to a time three hours back gives one hour ago.
    exec(fmt::format("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount) "
                     "VALUES ('d-1', 'hello there', {}, 1000, 2)",
                     hours_ago + 7200));
    // The second mark is for a meeting already offered: it must vanish with the stale tag and not
    // be queued again.
    exec("INSERT INTO sync_dirty (kind, id) VALUES ('tag', 'stale'), ('meeting', 'm-sent')");
  }
};

TEST_F(MarkLibrary, OutsideATransactionItRefusesAndChangesNothing) {
  auto writer = pool().lock_writer();
  auto done = mark_library(writer->connection(), now, self);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "sync: marking the library needs an open transaction");
  // Both old marks are still there, so the refusal came before the delete. Columns are joined by a
  // bar and rows by a semicolon.
  EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                         "SELECT kind, id FROM sync_dirty ORDER BY kind, id"),
            "meeting|m-sent;tag|stale");
  EXPECT_EQ(database::testing::rows_text(writer->connection(), "SELECT count(*) FROM sync_sent"),
            "1");
}

TEST_F(MarkLibrary, DropsEarlierMarksAndQueuesWhatWasNeverOffered) {
  auto writer = pool().lock_writer();
  {
    auto tx = writer->connection().begin();
    ASSERT_TRUE(tx);
    auto done = mark_library(writer->connection(), now, self);
    ASSERT_TRUE(done) << done.error();
    // The rows are read after the commit, so they show what lasts beyond the transaction.
    ASSERT_TRUE(database::commit_transaction(*tx));
  }
  // The meeting still recording is absent, as are both old marks.
  EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                         "SELECT kind, id FROM sync_dirty ORDER BY kind, id"),
            "dictation|d-1;meeting|m-new");
  // The comparison yields 1 or 0: the new meeting is recorded with this device as origin, while
  // the one sent earlier keeps 'elsewhere' and gives 0.
  EXPECT_EQ(database::testing::rows_text(
                writer->connection(),
                "SELECT meetingId, origin = '" + vs::to_string(self) +
                    "' FROM sync_sent ORDER BY meetingId"),
            "m-new|1;m-sent|0");
  EXPECT_EQ(database::testing::rows_text(writer->connection(),
                                         "SELECT dictationId, origin = '" + vs::to_string(self) +
                                             "' FROM sync_dictation_sent"),
            "d-1|1");
}

} // namespace
} // namespace vorma::app::sync
