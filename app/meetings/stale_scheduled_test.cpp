/*
 * Runs the clean-up of passed scheduled meetings at a fixed instant and checks which rows it
 * deletes, promotes or leaves. The fixture's add writes a row whose defaults make it stale and
 * unannotated, so a test names only the fields it is about. run performs the clean-up and hands
 * back its outcome, and left shows the rows that remain. The last test is repeated in several time
 * zones, because the limits are elapsed seconds and must not follow the local clock.
 */
#include "app/meetings/stale_scheduled.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::meetings {
namespace {

// 2026-03-08 07:00 UTC: 03:00 in New York, one hour after clocks sprang forward.
constexpr double kNow = 1772953200;

class StaleScheduled : public database::testing::LibraryTest {
protected:
  // Left at its defaults, a row is 31 minutes old against a limit of 30 and gets deleted. Tests
  // fill it with designated initializers, which C++ requires in the order of these fields.
  struct Row {
    std::string id;
    std::string source = "manual";
    double started = kNow - 1860; // 31 minutes ago
    std::optional<double> ended = std::nullopt;
    std::optional<double> scheduled_start = std::nullopt;
    std::optional<double> scheduled_end = std::nullopt;
    // Goes into the SQL as it stands, so a text brings its own quotes and a bare NULL means no
    // notes.
    std::string notes = "NULL";
    std::string state = "scheduled";
  };

  static std::string sql(std::optional<double> v) {
    return v ? fmt::format("{}", *v) : std::string("NULL");
  }

  void add(const Row& r) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, endedAt, state, source, humanNotes, "
                     "scheduledStartAt, scheduledEndAt) VALUES ('{}', {}, {}, '{}', '{}', {}, "
                     "{}, {})",
                     r.id, r.started, sql(r.ended), r.state, r.source, r.notes,
                     sql(r.scheduled_start), sql(r.scheduled_end)));
  }

  // A failure is reported and the test goes on with an empty outcome. A test that expects a
  // failure has to call the clean-up itself.
  StaleScheduledOutcome run(double now = kNow) {
    auto outcome = delete_stale_scheduled(pool(), now);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome.value_or(StaleScheduledOutcome{});
  }

  // What is left: "id|state|endedAt;..." by id.
  std::string left() { return rows("SELECT id, state, endedAt FROM meeting ORDER BY id"); }
};

TEST_F(StaleScheduled, NothingToDoCommitsAnEmptyOutcome) {
  auto outcome = run();
  EXPECT_TRUE(outcome.deleted_ids.empty());
  EXPECT_EQ(outcome.promoted_count, 0u);
  // The transaction must be closed even when it changed nothing.
  auto writer = pool().lock_writer();
  EXPECT_FALSE(writer->connection().in_transaction());
}

TEST_F(StaleScheduled, ManualMeetingsGoThirtyMinutesAfterTheirStart) {
  add({.id = "bare"});
  // Notes made up of spaces are blank after TRIM, so this row is deleted like the bare one.
  add({.id = "spaces", .notes = "'   '"});
  add({.id = "noted", .notes = "' x'"});
  add({.id = "recent", .started = kNow - 1799});
  // The limit itself is included: at 1800 s the row goes, while "recent" at 1799 s stays.
  add({.id = "at-limit", .started = kNow - 1800});
  add({.id = "recorded", .state = "ended"});
  auto outcome = run();
  EXPECT_EQ(outcome.promoted_count, 1u);
  // The ids come in whatever order the database gives them, so they are sorted before the
  // comparison.
  std::vector<std::string> deleted = outcome.deleted_ids;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"at-limit", "bare", "spaces"}));
  // "noted" had no end and takes its start, kNow - 1860. The column reads back as a real number,
  // hence the ".0" behind the whole seconds.
  EXPECT_EQ(left(), fmt::format("noted|ended|{0}.0;recent|scheduled|NULL;recorded|ended|NULL",
                                kNow - 1860));
}

TEST_F(StaleScheduled, CalendarMeetingsWaitFortyEightHoursForDeletionOnly) {
  // 47 hours is beyond the 30 minutes but short of the 48 hours, so this row is neither deleted
  // nor, having no notes, promoted.
  add({.id = "cal-47h",
       .source = "calendar",
       .started = kNow - 47 * 3600,
       .ended = kNow - 46 * 3600});
  add({.id = "cal-47h-noted",
       .source = "calendar",
       .started = kNow - 47 * 3600,
       .ended = kNow - 46 * 3600,
       .notes = "'agenda'"});
  // Exactly 48 hours old, which is enough.
  add({.id = "cal-48h", .source = "calendar", .started = kNow - 172800, .ended = kNow - 169200});
  auto outcome = run();
  EXPECT_EQ(outcome.deleted_ids, (std::vector<std::string>{"cal-48h"}));
  EXPECT_EQ(outcome.promoted_count, 1u);
  EXPECT_EQ(left(),
            fmt::format("cal-47h|scheduled|{0}.0;cal-47h-noted|ended|{0}.0", kNow - 46 * 3600));
}

TEST_F(StaleScheduled, AFutureEndProtectsTheRowWhateverItsStart) {
  // The start lies about 111 hours back, beyond both limits, so only the end a minute ahead keeps
  // the row.
  add({.id = "long", .started = kNow - 400000, .scheduled_end = kNow + 60});
  add({.id = "long-noted", .started = kNow - 400000, .scheduled_end = kNow + 60, .notes = "'x'"});
  auto outcome = run();
  EXPECT_TRUE(outcome.deleted_ids.empty());
  EXPECT_EQ(outcome.promoted_count, 0u);
}

TEST_F(StaleScheduled, ScheduledTimesWinOverRecordedOnes) {
  // Recorded start long ago, but the schedule says it starts in a minute.
  add({.id = "sched-start", .started = kNow - 100000, .scheduled_start = kNow + 60});
  // No schedule end: the recorded end (in the future) counts.
  add({.id = "ended-later", .ended = kNow + 60});
  // Scheduled end passed, even though the recorded end lies ahead.
  add({.id = "sched-end", .ended = kNow + 60, .scheduled_end = kNow - 1});
  auto outcome = run();
  EXPECT_EQ(outcome.deleted_ids, (std::vector<std::string>{"sched-end"}));
}

TEST_F(StaleScheduled, NotesAndUserActionPointsAnnotate) {
  for (std::string_view id : {"empty-note", "user-point", "agent-point", "real-note"})
    add({.id = std::string(id)});
  // An empty note does not annotate its meeting, and neither does an action point that the user
  // did not create.
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
       "('n1', 'empty-note', '', 1, 1), ('n2', 'real-note', 'hi', 1, 1)");
  exec("INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('a1', 'user-point', 'do', 'user', 1, 1), "
       "('a2', 'agent-point', 'do', 'assistant', 1, 1)");
  auto outcome = run();
  std::vector<std::string> deleted = outcome.deleted_ids;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"agent-point", "empty-note"}));
  EXPECT_EQ(outcome.promoted_count, 2u);
  EXPECT_EQ(rows("SELECT id FROM action_point"), "a1"); // the other went with its meeting
  EXPECT_EQ(rows("SELECT id, state FROM meeting ORDER BY id"), "real-note|ended;user-point|ended");
}

TEST_F(StaleScheduled, PromotionKeepsAnExistingEnd) {
  add({.id = "m", .ended = kNow - 600, .notes = "'x'"});
  run();
  // The end of 600 s ago stands; the start, 1860 s ago, would only fill a missing one.
  EXPECT_EQ(left(), fmt::format("m|ended|{}.0", kNow - 600));
}

TEST_F(StaleScheduled, FailureRollsBackPromotionsToo) {
  add({.id = "noted", .notes = "'x'"});
  add({.id = "bare"});
  // The trigger refuses only the DELETE, which runs after the UPDATE has promoted "noted". Finding
  // that row 'scheduled' again therefore shows the rollback.
  exec("CREATE TRIGGER refuse BEFORE DELETE ON meeting BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto outcome = delete_stale_scheduled(pool(), kNow);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to delete stale scheduled meetings: refused");
  EXPECT_EQ(left(), "bare|scheduled|NULL;noted|scheduled|NULL");
}

// The windows are elapsed seconds: across a daylight-saving change and local
// midnight the limits fall at the same instants whatever the zone.
class StaleScheduledZones : public StaleScheduled,
                            public ::testing::WithParamInterface<const char*> {
protected:
  // TZ belongs to the whole process, so its old value is put back in TearDown, and an unset TZ is
  // remembered as such. tzset makes the C library read the new value.
  void SetUp() override {
    StaleScheduled::SetUp();
    const char* old = std::getenv("TZ");
    // Copied now, because the pointer from getenv may no longer hold after setenv.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TZ", GetParam(), 1);
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    StaleScheduled::TearDown();
  }
  std::optional<std::string> saved_;
};

TEST_P(StaleScheduledZones, WindowsDoNotMoveWithTheClock) {
  // 48 h before 03:00 EDT on the day clocks sprang forward is 02:00 EST two
  // days earlier: 49 local-clock hours, still exactly 172800 s.
  add({.id = "cal-in", .source = "calendar", .started = kNow - 172800});
  // One second short of the 48 hours, so it stays.
  add({.id = "cal-out", .source = "calendar", .started = kNow - 172799});
  // Started 30 minutes before the sprung hour, i.e. 01:30 EST == 06:30 UTC.
  add({.id = "manual-in", .started = kNow - 1800});
  // Just after local midnight, half an hour counts from the instant alone.
  const double midnight = 1772859600; // 2026-03-07 00:00 EST
  // Started at 23:45 EST, 26 hours and 15 minutes before kNow, so the first run already deletes
  // it.
  add({.id = "midnight", .started = midnight - 900});
  auto outcome = run();
  std::vector<std::string> deleted = outcome.deleted_ids;
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"cal-in", "manual-in", "midnight"}));
  EXPECT_EQ(rows("SELECT id FROM meeting"), "cal-out");

  add({.id = "late", .started = midnight - 900});
  // At 899 s past midnight the row is 1799 s old and stays; one second later it reaches 1800 s and
  // goes.
  EXPECT_TRUE(run(midnight + 899).deleted_ids.empty());
  EXPECT_EQ(run(midnight + 900).deleted_ids, (std::vector<std::string>{"late"}));
}

// At kNow New York has just changed its clocks, Berlin has not yet done so that spring, and UTC
// never does.
INSTANTIATE_TEST_SUITE_P(Zones, StaleScheduledZones,
                         ::testing::Values("America/New_York", "Europe/Berlin", "UTC"));

} // namespace
} // namespace vorma::app::meetings
