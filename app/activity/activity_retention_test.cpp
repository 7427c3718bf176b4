/*
 * Checks the age cut-off, the cap for each kind and the reporting of a prune pass against a test
 * database. The first tests call prune_activity_rows with a fixed time, so the boundaries can be
 * hit exactly. The later ones run prune_activity on the app and look at the log and the
 * invalidation events.
 */
#include "app/activity/activity_retention.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/activity/testing/activity_fixture.h"
#include "vorma-core/clock.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::activity {
namespace {

class ActivityRetention : public testing::ActivityTest {
protected:
  // `count` rows of `kind`, one second apart, the newest at `newest`.
  void add_rows(const char* kind, int count, double newest) {
    // The recursive query yields i = 0 to count - 1, and each row starts i seconds before
    // `newest`: a count of 3 gives newest, newest - 1 and newest - 2. The first row is there
    // whatever the count, so `count` must be at least 1.
    exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < "
        "{}) INSERT INTO activity (kind, startedAt, reason, label, durationMs, outcome) "
        "SELECT '{}', {} - i, 'summary-auto', 'x', 0, 'ok' FROM n",
        count, kind, newest));
  }
  static constexpr double kNow = 1'800'000'000;
};

TEST_F(ActivityRetention, AgeCutOffIsNinetyDays) {
  const double cut = kNow - 90 * 86'400.0;
  // The comparison is strict: the first two rows go, while the row exactly at the cut-off stays.
  for (double at : {cut - 1, cut - 0.001, cut, cut + 1})
    add_row({.started_at = at});
  // The age delete ignores the kind, so this is the third row to go.
  add_row({.kind = "mcp", .started_at = cut - 5});
  auto pruned = prune_activity_rows(pool(), kNow);
  ASSERT_TRUE(pruned) << pruned.error().message;
  EXPECT_EQ(*pruned, 3);
  EXPECT_EQ(rows("SELECT startedAt - " + std::to_string(cut) + " FROM activity ORDER BY id"),
            "0.0;1.0");
}

TEST_F(ActivityRetention, EachKindKeepsItsNewestFiveThousand) {
  add_rows("llm", 6000, kNow);
  add_rows("mcp", 5001, kNow);
  // Two rows at the boundary's start time: the one with the larger id is newer.
  const auto newer = add_row({.kind = "mcp", .started_at = kNow - 4999});
  auto pruned = prune_activity_rows(pool(), kNow);
  ASSERT_TRUE(pruned);
  // Of 6000 llm rows 1000 are excess. The mcp rows number 5002: 4999 are newer than kNow - 4999,
  // the larger id at that second is the 5000th, and the other row there and the one at kNow - 5000
  // go.
  EXPECT_EQ(*pruned, 1000 + 2);
  EXPECT_EQ(rows(fmt::format("SELECT kind, count(*), {} - min(startedAt) FROM activity "
                             "GROUP BY kind ORDER BY kind",
                             kNow)),
            "llm|5000|4999.0;mcp|5000|4999.0");
  EXPECT_EQ(rows(fmt::format("SELECT id = {} FROM activity WHERE kind = 'mcp' AND startedAt = {}",
                             newer, kNow - 4999)),
            "1");
}

TEST_F(ActivityRetention, ThePassLogsAndAnnouncesOnlyWhenRowsWent) {
  vorma::testing::LogCapture logs;
  add_row({.started_at = now_seconds() - 1});
  prune_activity(app_);
  EXPECT_FALSE(logs.contains("Pruned"));
  EXPECT_TRUE(invalidations().empty());

  // With the row added above there are 6001 llm rows, hence 1001 deleted.
  add_rows("llm", 6000, now_seconds());
  prune_activity(app_);
  EXPECT_TRUE(logs.contains("Pruned 1001 activity row(s)"));
  EXPECT_EQ(invalidations(), std::vector<std::string>{R"({"domains":["activity"]})"});
}

TEST_F(ActivityRetention, AFailureIsOnlyLogged) {
  vorma::testing::LogCapture logs;
  // The age delete is the first to meet the missing table, so the message says "prune" and not
  // "trim".
  exec("DROP TABLE activity");
  prune_activity(app_);
  EXPECT_TRUE(logs.contains(
      "Activity prune failed: Failed to prune activity log: no such table: activity"));
  EXPECT_TRUE(invalidations().empty());
}

} // namespace
} // namespace vorma::app::activity
