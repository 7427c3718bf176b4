// The apply writes no row before its parent, so it checks foreign keys
// statement by statement and keeps the connection's compiled statements from
// one message to the next.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/sync/apply/apply_changeset.h"
#include "app/sync/apply/testing/apply_fixture.h"

namespace vorma::app::sync {
namespace {

using namespace testing;
using vorma::sync::Changeset;
using vorma::sync::RowChange;

// How many times the statements the connection holds were compiled again.
int reprepares(database::Connection& conn) {
  int count = 0;
  for (sqlite3_stmt* stmt = sqlite3_next_stmt(conn.raw(), nullptr); stmt != nullptr;
       stmt = sqlite3_next_stmt(conn.raw(), stmt))
    count += sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_REPREPARE, 0);
  return count;
}

class ApplyParentOrderTest : public ApplyTest {
protected:
  // Every synced table's row for one meeting, children listed before their
  // parents and links before what they link.
  static std::vector<RowChange> meeting_rows(const std::string& m, const std::string& n) {
    return {full_row("meeting_tag", m + "|tag-" + n, at(1000)),
            full_row("action_point_meeting", "ap-" + n + "|" + m, at(1000)),
            full_row("note", "note-" + n, at(1000), {{"meetingId", m}, {"segmentId", "seg-" + n}}),
            full_row("segment", "seg-" + n, at(1000), {{"meetingId", m}}),
            full_row("summary", "sum-" + n, at(1000), {{"meetingId", m}}),
            full_row("action_point", "ap-" + n, at(1000), {{"sourceMeetingId", m}}),
            full_row("tag", "tag-" + n, at(1000), {{"name", "Tag " + n}}),
            full_row("meeting", m, at(1000)),
            full_row("dictation", "d-" + n, at(1000))};
  }

  // What the applier's transaction comes to: "applied" once committed, else
  // the apply's text or the commit's error.
  std::string applied_and_committed(const Changeset& changeset) {
    auto writer = pool().lock_writer();
    auto tx = writer->connection().begin();
    EXPECT_TRUE(tx);
    auto outcome = apply_changeset(writer->connection(), clock, changeset,
                                   {.sender = device(0xaa), .now_ms = kApplyNowMs});
    if (!std::holds_alternative<ChangesetApplied>(outcome)) return outcome_text(outcome);
    auto committed = database::commit_transaction(*tx);
    return committed ? "applied" : committed.error().message;
  }

  int writer_reprepares() {
    auto writer = pool().lock_writer();
    return reprepares(writer->connection());
  }
};

TEST_F(ApplyParentOrderTest, ASecondChangesetRecompilesNoStatementOfTheConnection) {
  ASSERT_EQ(applied_and_committed(changeset_of(meeting_rows(std::string(kMeeting1), "1"))),
            "applied");
  const int after_first = writer_reprepares();
  ASSERT_EQ(applied_and_committed(changeset_of(meeting_rows(std::string(kMeeting2), "2"))),
            "applied");
  EXPECT_EQ(writer_reprepares(), after_first);
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "2");
}

// Rows out of step with their parents still apply: within a change set by
// the table order, across change sets by parking. A row that would be left
// without its parent fails the change set whole.
TEST_F(ApplyParentOrderTest, RowsOutOfStepWithTheirParentsApplyAndAnOrphanFailsWhole) {
  const std::string m1(kMeeting1);
  const std::string m2(kMeeting2);
  ASSERT_EQ(applied_and_committed(changeset_of(meeting_rows(m1, "1"))), "applied");
  EXPECT_EQ(rows("SELECT (SELECT count(*) FROM meeting_tag), (SELECT count(*) FROM note),"
                 " (SELECT count(*) FROM action_point_meeting), (SELECT count(*) FROM "
                 "sync_pending_row)"),
            "1|1|1|0");

  // The lines and link first, parked; their meeting and tag in the next message.
  ASSERT_EQ(applied_and_committed(
                changeset_of({full_row("segment", "seg-late", at(1000), {{"meetingId", m2}}),
                              full_row("meeting_tag", m2 + "|tag-late", at(1000))})),
            "applied");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "2");
  ASSERT_EQ(applied_and_committed(
                changeset_of({full_row("meeting", m2, at(1000)),
                              full_row("tag", "tag-late", at(1000), {{"name", "Late"}})})),
            "applied");
  EXPECT_EQ(rows("SELECT meetingId FROM segment WHERE id = 'seg-late'"), m2);
  EXPECT_EQ(rows("SELECT tagId FROM meeting_tag WHERE meetingId = '" + m2 + "'"), "tag-late");
  EXPECT_EQ(rows("SELECT count(*) FROM sync_pending_row"), "0");

  // Something beside the apply leaves a link to no meeting: nothing of the
  // change set stays.
  exec("CREATE TRIGGER orphan_link AFTER INSERT ON tag WHEN NEW.name = 'Orphan' BEGIN"
       " INSERT INTO meeting_tag (meetingId, tagId, addedAt) VALUES ('nowhere', NEW.id, 0); END");
  const auto before = snapshot();
  const std::string outcome = applied_and_committed(
      changeset_of({full_row("meeting", std::string(kMeeting3), at(1000)),
                    full_row("tag", "tag-orphan", at(1000), {{"name", "Orphan"}})}));
  EXPECT_NE(outcome.find("FOREIGN KEY constraint failed"), std::string::npos) << outcome;
  EXPECT_EQ(snapshot(), before);
}

} // namespace
} // namespace vorma::app::sync
