// The exchange steps of a tick between two desktops: a failing step does not
// keep the later ones from running, and a device that is stopped or has left
// the group runs nothing more.
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/sync/backup/presync_backup.h"
#include "app/sync/exchange/testing/two_engines.h"

namespace vorma::app::sync {
namespace {

class ExchangeStepsTest : public testing::TwoEngines {
protected:
  std::string waiting_for_b() {
    return std::to_string(server.waiting_for(roster.group_id, b.member->record.id).size());
  }
};

TEST_F(ExchangeStepsTest, AFailedGatheringStillUploadsCollectsAndApplies) {
  // B's dictation waits on the server for A, and A has an entry queued.
  const std::string dictation = seed_dictation(b, "from B");
  (void)tick(b, later(0));
  const std::string queued = seed_meeting(a, 1);
  exchange(later(0));
  ASSERT_EQ(rows(a, fmt::format("SELECT count(*) FROM dictation WHERE id = '{}'", dictation)), "1");

  const std::string second = seed_dictation(b, "again from B");
  (void)tick(b, later(10'000));
  exec(a, fmt::format("UPDATE segment SET text = 'edited' WHERE meetingId = '{}'", queued));
  exec(a, "CREATE TRIGGER test_refuse_outbox BEFORE INSERT ON sync_outbox "
          "BEGIN SELECT RAISE(ABORT, 'outbox refused'); END");
  const TickReport report = tick(a, later(20'000));
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("outbox refused"), std::string::npos) << report.problems[0];
  EXPECT_EQ(rows(a, fmt::format("SELECT text FROM dictation WHERE id = '{}'", second)),
            "again from B")
      << "collecting and applying ran after the failure";
  EXPECT_EQ(report.applied, 1u);
}

TEST_F(ExchangeStepsTest, AStoppedDeviceRunsNoStep) {
  seed_meeting(a, 1);
  exec(a, "INSERT INTO sync_state (k, v) VALUES ('stopped', 'fork')");
  const TickReport report = tick(a, later(0));
  EXPECT_TRUE(report.problems.empty());
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_outbox"), "0");
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_dirty"), "0");
  EXPECT_EQ(waiting_for_b(), "0");
}

TEST_F(ExchangeStepsTest, ARosterGoneBetweenStepsEndsTheRun) {
  seed_meeting(a, 1);
  // The device leaves the group while gathering queues its message.
  exec(a, "CREATE TRIGGER test_leave AFTER INSERT ON sync_outbox "
          "BEGIN DELETE FROM sync_state WHERE k IN ('group', 'roster'); END");
  const TickReport report = tick(a, later(0));
  // Gathering may notice it itself; no later step runs.
  for (const auto& problem : report.problems)
    EXPECT_EQ(problem, "sync: no roster");
  EXPECT_EQ(rows(a, "SELECT count(*) FROM sync_outbox"), "1") << "nothing was uploaded";
  EXPECT_EQ(waiting_for_b(), "0");
}

TEST_F(ExchangeStepsTest, BCopiesItsLibraryOnceBeforeTheFirstChangeSet) {
  seed_meeting(a, 1);
  exchange(later(0));
  seed_meeting(a, 1);
  exchange(later(60'000));
  EXPECT_EQ(list_presync_backups(b.engine->backups_dir).size(), 1u);
  EXPECT_TRUE(list_presync_backups(a.engine->backups_dir).empty());
}

} // namespace
} // namespace vorma::app::sync
