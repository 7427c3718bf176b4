/*
 * Checks the insight library helpers themselves by writing one row or two with each and reading
 * them back through SQL, so that a failure here points at the helpers and not at the code under
 * test elsewhere.
 */
#include "app/insights/testing/insight_library.h"

#include <gtest/gtest.h>

#include "app/insights/commands/insights_commands.h"
#include "app/insights/maintenance.h"
#include "app/insights/snapshot/snapshot_json.h"

namespace vorma::app::insights::testing {
namespace {

class InsightLibraryFixture : public InsightLibrary {};

TEST_F(InsightLibraryFixture, BuildsMeetingsLinesRollupsAndBuckets) {
  speaker("me", "Me", true);
  // The quote in the label checks the doubling in sql_text.
  speaker("ann", "Ann's");
  ended_meeting("m1", 1000, 1600, {.title = "Plan"});
  line("m1", "me", 0, 5, "Shall we start?");
  line("m1", std::nullopt, 5, 6, "yes", "[[5, 6]]");
  rollup({.meeting_id = "m1", .started_at = 1000, .ended_at = 1600, .speech_seconds = 6},
         {{.speaker_id = "me", .speech_seconds = 5}});
  dictation("d1", 900.5, 10, 3000, "Mail");
  bucket(900, "Mail", 0, 1, 10, 3000);
  EXPECT_EQ(rows("SELECT label FROM speaker WHERE id = 'ann'"), "Ann's");
  EXPECT_EQ(rows("SELECT count(*) FROM segment"), "2");
  // No speaker count was given, so the 1 comes from the single speaker row.
  EXPECT_EQ(rows("SELECT meetingId, speakerCount FROM insight_meeting"), "m1|1");
  // Several writes touched m1, yet the queue must hold it once.
  EXPECT_EQ(rows("SELECT meetingId FROM insight_dirty"), "m1");
  clear_queue();
  EXPECT_EQ(rows("SELECT count(*) FROM insight_dirty"), "0");
}

} // namespace
} // namespace vorma::app::insights::testing
