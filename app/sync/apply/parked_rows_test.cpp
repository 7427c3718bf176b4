#include "app/sync/apply/parked_rows.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "app/sync/apply/testing/apply_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

using namespace testing;

class ParkedRowsTest : public ApplyTest {
protected:
  std::string line_json(std::string_view id) {
    return vorma::sync::write_row_change(
        full_row("segment", id, at(1000), {{"meetingId", std::string(kMeeting1)}}));
  }
  // Rows parked directly, as an earlier change set would have left them.
  void park(std::string_view sender, std::string_view id, const std::string& json,
            double parked_at) {
    auto writer = pool().lock_writer();
    auto done = database::run_statement(writer->connection(),
                                        "INSERT INTO sync_pending_row (sender, tbl, pk, row_json, "
                                        "parked_at) VALUES (?1, 'segment', ?2, ?3, ?4)",
                                        sender, id, json, parked_at);
    ASSERT_TRUE(done) << done.error().message;
  }
  double now_s() const { return static_cast<double>(kApplyNowMs) / 1000.0; }
};

TEST_F(ParkedRowsTest, PartialCountsAddUpAndStampTheirTime) {
  auto writer = pool().lock_writer();
  auto& conn = writer->connection();
  ASSERT_TRUE(count_partial_rows(conn, 1767000000000, 3));
  ASSERT_TRUE(count_partial_rows(conn, 1767000001500, 2));
  EXPECT_EQ(database::testing::rows_text(conn, "SELECT k, v FROM sync_state ORDER BY k"),
            "problem:partial|5;problem:partial:at|1767000001.5");
}

TEST_F(ParkedRowsTest, TheCapDropsTheSendersOldestRowsOnly) {
  vorma::testing::LogCapture logs;
  const std::string json = line_json("old");
  {
    auto writer = pool().lock_writer();
    auto& conn = writer->connection();
    auto tx = conn.begin();
    for (int i = 0; i < 10000; ++i)
      ASSERT_TRUE(database::run_statement(conn,
                                          "INSERT INTO sync_pending_row (sender, tbl, pk, "
                                          "row_json, parked_at) VALUES (?1, 'segment', ?2, ?3, ?4)",
                                          device_hex(0xaa), "old-" + std::to_string(i), json,
                                          now_s()));
    ASSERT_TRUE(database::commit_transaction(*tx));
  }
  park(device_hex(0xbb), "other", json, now_s());
  ASSERT_EQ(applied(changeset_of(
                {full_row("segment", "new", at(1000), {{"meetingId", std::string(kMeeting1)}})})),
            "applied");
  EXPECT_EQ(rows("SELECT count(*), min(pk) FROM sync_pending_row WHERE sender = '" +
                 device_hex(0xaa) + "'"),
            "10000|new");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row WHERE pk = 'old-0'"), "0");
  EXPECT_EQ(rows("SELECT pk FROM sync_pending_row WHERE sender = '" + device_hex(0xbb) + "'"),
            "other");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:partial'"), "1");
  EXPECT_TRUE(logs.contains("sync: parked_capped n=1"));
}

// Many rows parked by one change set keep the cap row by row, as when each
// was the only one, and the next change set goes on from what they left.
TEST_F(ParkedRowsTest, RowsParkedTogetherKeepTheCapOneByOne) {
  vorma::testing::LogCapture logs;
  const std::string json = line_json("old");
  {
    auto writer = pool().lock_writer();
    auto& conn = writer->connection();
    auto tx = conn.begin();
    for (int i = 0; i < 9998; ++i)
      ASSERT_TRUE(database::run_statement(conn,
                                          "INSERT INTO sync_pending_row (sender, tbl, pk, "
                                          "row_json, parked_at) VALUES (?1, 'segment', ?2, ?3, ?4)",
                                          device_hex(0xaa), "old-" + std::to_string(i), json,
                                          now_s()));
    ASSERT_TRUE(database::commit_transaction(*tx));
  }
  auto waiting_lines = [](std::string_view prefix, int n) {
    std::vector<vorma::sync::RowChange> lines;
    for (int i = 0; i < n; ++i)
      lines.push_back(full_row("segment", std::string(prefix) + std::to_string(i), at(1000),
                               {{"meetingId", std::string(kMeeting1)}}));
    return changeset_of(lines);
  };
  ASSERT_EQ(applied(waiting_lines("new-", 5)), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "10000");
  EXPECT_EQ(rows("SELECT group_concat(pk) FROM (SELECT pk FROM sync_pending_row ORDER BY id "
                 "LIMIT 2)"),
            "old-3,old-4");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:partial'"), "3");
  EXPECT_EQ(
      std::ranges::count_if(
          logs.lines(), [](const auto& line) { return line.message == "sync: parked_capped n=1"; }),
      3);

  ASSERT_EQ(applied(waiting_lines("later-", 2)), "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "10000");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row WHERE pk LIKE 'new-%'"), "5");
  EXPECT_EQ(rows("SELECT v FROM sync_state WHERE k = 'problem:partial'"), "5");
}

TEST_F(ParkedRowsTest, ReplayDropsExpiredUnreadableInvalidAndUnknownRows) {
  vorma::testing::LogCapture logs;
  park(device_hex(0xaa), "expired", line_json("expired"), now_s() - 2592001);
  park(device_hex(0xaa), "kept", line_json("kept"), now_s() - 2592000);
  park(device_hex(0xaa), "garbled", "{\"tbl\":", now_s());
  park(device_hex(0xaa), "unsynced",
       R"({"tbl":"speaker","pk":"s1","fields":{"label":{"v":"x","hlc":")" + at(1) + R"("}}})",
       now_s());
  park(device_hex(0xaa), "invalid",
       R"({"tbl":"tag","pk":"t1","fields":{"hue":{"v":400,"hlc":")" + at(1) + R"("}}})", now_s());
  const auto kept_before = rows("SELECT id, parked_at FROM sync_pending_row WHERE pk = 'kept'");

  ASSERT_EQ(applied(changeset_of({full_row("tag", "t2", at(1000))})), "applied");
  EXPECT_EQ(rows("SELECT pk FROM sync_pending_row"), "kept");
  EXPECT_EQ(rows("SELECT id, parked_at FROM sync_pending_row"), kept_before);
  EXPECT_TRUE(logs.contains("sync: parked_dropped n=1"));
  EXPECT_TRUE(logs.contains("sync: parked_unreadable"));
  EXPECT_TRUE(logs.contains("sync: parked_invalid tbl=tag err=sync: refused a bad tag.hue"));
  EXPECT_EQ(rows("SELECT count(*) FROM sync_state WHERE k LIKE 'problem:%'"), "0");
}

TEST_F(ParkedRowsTest, AFailingParkedRowIsRolledBackAloneAndDropped) {
  vorma::testing::LogCapture logs;
  // The meeting is here; the library refuses the parked line when it is written.
  ASSERT_EQ(applied(changeset_of({full_row("meeting", kMeeting1, at(1000))})), "applied");
  exec("CREATE TRIGGER refuse_broken BEFORE INSERT ON segment WHEN NEW.id = 'broken' "
       "BEGIN SELECT RAISE(ABORT, 'refused here'); END");
  park(device_hex(0xaa), "broken",
       vorma::sync::write_row_change(
           full_row("segment", "broken", at(1000), {{"meetingId", std::string(kMeeting1)}})),
       now_s());
  park(device_hex(0xaa), "fine", line_json("fine"), now_s());
  ASSERT_EQ(applied(changeset_of({full_row("tag", "t2", at(1000))})), "applied");
  EXPECT_EQ(rows("SELECT id FROM segment"), "fine");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");
  EXPECT_TRUE(logs.contains("sync: parked_failed tbl=segment err=sync: write segment failed:"));
  EXPECT_EQ(rows("SELECT count(*) FROM sync_row WHERE pk = 'broken'"), "0");
}

TEST_F(ParkedRowsTest, ANoteParkedBehindAParkedLineFollowsItInALaterPass) {
  const std::string m(kMeeting1);
  // The note came first and waits for its line, which waits for the meeting.
  ASSERT_EQ(applied(changeset_of(
                {full_row("note", "n1", at(1000), {{"meetingId", m}, {"segmentId", "s1"}})})),
            "applied");
  ASSERT_EQ(applied(changeset_of({full_row("segment", "s1", at(1000), {{"meetingId", m}})})),
            "applied");
  EXPECT_EQ(rows("SELECT pk FROM sync_pending_row ORDER BY id"), "n1;s1");
  ASSERT_EQ(applied(changeset_of({full_row("meeting", kMeeting1, at(1000))})), "applied");
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM segment), (SELECT count(*) FROM note),"
                 " (SELECT count(*) FROM sync_pending_row)"),
            "1|1|0");
}

} // namespace
} // namespace vorma::app::sync
