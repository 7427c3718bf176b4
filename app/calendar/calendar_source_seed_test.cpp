/*
 * Runs seed_calendar_source_states against the fixture's SQLite database. Each test sets up rows
 * by seeding connection c1 or by raw SQL, seeds again with a changed list, and compares the
 * returned counts with the rows left behind, both rendered as text. Rows carry over from one
 * seeding to the next within a test, so the order of the seed and exec calls is the scenario
 * itself. The seed helper leaves keep_meetings at false; tests that need it true, or that expect
 * an error, call the function directly.
 */
#include "app/calendar/calendar_source_seed.h"

#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"

namespace vorma::app::calendar {
namespace {

using calendar::ProviderCalendar;

// A calendar built without `source` can never take over a vanished row, because find_predecessor
// gives up at once when there is no source label. Tests of a take-over must therefore pass one.
ProviderCalendar calendar(std::string id, std::string label, bool selected = true,
                          std::optional<std::string> source = std::nullopt, bool primary = false) {
  return {.id = std::move(id),
          .label = std::move(label),
          .source_label = std::move(source),
          .selected = selected,
          .is_primary = primary};
}

class CalendarSeeding : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Two connections, so that tests can show that seeding c1 leaves the rows and meetings of c2
    // alone.
    exec("INSERT INTO calendar_connection (id, providerKind, createdAt, updatedAt) "
         "VALUES ('c1', 'google', 1, 1), ('c2', 'google', 1, 1)");
  }
  // A failure is reported without ending the test, and an empty outcome is returned in place of
  // reading a value that is not there. The error text is only evaluated when the expectation
  // fails.
  SeedOutcome seed(const std::vector<ProviderCalendar>& calendars, std::string_view id = "c1") {
    auto outcome = seed_calendar_source_states(pool(), id, calendars);
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : SeedOutcome{};
  }
  // "id|label|source|selected|primary|missing" per row of c1, by id.
  std::string calendars() {
    // The clock sets missingSince, so it is reduced to 0 or 1 to keep the expected text fixed. For
    // example, "team|Team|-|0|0|1" is a vanished calendar that is not selected, not primary and
    // has no source label.
    return rows("SELECT calendarId, calendarLabel, COALESCE(calendarSourceLabel, '-'), selected, "
                "isPrimary, missingSince IS NOT NULL FROM calendar_source_state "
                "WHERE connectionId = 'c1' ORDER BY calendarId");
  }
  static std::string counts(const SeedOutcome& o) {
    return fmt::format("added {} rekeyed {} missing {} back {}", o.added, o.rekeyed, o.missing,
                       o.back);
  }
};

TEST_F(CalendarSeeding, NewCalendarsTakeTheProvidersSelection) {
  const SeedOutcome outcome = seed({calendar("work", "Work", true, "ada@example.com", true),
                                    calendar("holidays", "Holidays", false)});
  EXPECT_EQ(counts(outcome), "added 2 rekeyed 0 missing 0 back 0");
  EXPECT_EQ(calendars(), "holidays|Holidays|-|0|0|0;work|Work|ada@example.com|1|1|0");
}

TEST_F(CalendarSeeding, KnownCalendarKeepsTheUsersChoiceAndTakesNewLabels) {
  seed({calendar("work", "Work", true)});
  exec("UPDATE calendar_source_state SET selected = 0, syncCursor = 'cur', lastFullSyncAt = 9");

  // The provider says selected here while the row holds 0. The refresh never writes `selected`, so
  // 0 must survive although the labels and the primary flag change.
  const SeedOutcome outcome = seed({calendar("work", "Work (Ada)", true, "ada", true)});
  EXPECT_EQ(counts(outcome), "added 0 rekeyed 0 missing 0 back 0");
  EXPECT_EQ(calendars(), "work|Work (Ada)|ada|0|1|0");
  EXPECT_EQ(rows("SELECT syncCursor, lastFullSyncAt FROM calendar_source_state"), "cur|9.0")
      << "the sync's own columns stay";
}

TEST_F(CalendarSeeding, VanishedCalendarIsMarkedMissingAndComesBack) {
  seed({calendar("work", "Work"), calendar("team", "Team")});
  seed({calendar("x", "X")}, "c2");
  exec("UPDATE calendar_source_state SET selected = 0, syncCursor = 'cur' WHERE calendarId = "
       "'team'");

  // "team" is absent from this list, so its row is retired: the cursor is cleared, while
  // `selected` = 0 stays for a later return.
  SeedOutcome outcome = seed({calendar("work", "Work")});
  EXPECT_EQ(counts(outcome), "added 0 rekeyed 0 missing 1 back 0");
  EXPECT_EQ(calendars(), "team|Team|-|0|0|1;work|Work|-|1|0|0");
  EXPECT_EQ(rows("SELECT syncCursor FROM calendar_source_state WHERE calendarId = 'team'"), "NULL");
  EXPECT_EQ(rows("SELECT count(*) FROM calendar_source_state WHERE connectionId = 'c2' AND "
                 "missingSince IS NULL"),
            "1")
      << "another connection's calendars stay";

  // The row's missing state is read before the refresh clears it, which is how the return gets
  // counted. The choice of 0 outlives the absence even though the provider offers true.
  outcome = seed({calendar("work", "Work"), calendar("team", "Team")});
  EXPECT_EQ(counts(outcome), "added 0 rekeyed 0 missing 0 back 1");
  EXPECT_EQ(calendars(), "team|Team|-|0|0|0;work|Work|-|1|0|0");
}

TEST_F(CalendarSeeding, VanishedCalendarsUnannotatedScheduledMeetingsArePruned) {
  seed({calendar("work", "Work"), calendar("team", "Team")});
  // 'plain' and 'blank-note' meet every condition of the delete. Each other row fails one:
  // 'recorded' the state, 'listed' the calendar, 'other-connection' the connection, and 'noted'
  // and 'user-action' the demand for no annotations.
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarConnectionId, "
       "calendarId, humanNotes) VALUES "
       "('plain', 'a', 10, 'scheduled', 'calendar', 'c1', 'team', NULL), "
       "('blank-note', 'b', 10, 'scheduled', 'calendar', 'c1', 'team', NULL), "
       "('noted', 'c', 10, 'scheduled', 'calendar', 'c1', 'team', '  my notes '), "
       "('user-action', 'd', 10, 'scheduled', 'calendar', 'c1', 'team', NULL), "
       "('recorded', 'e', 10, 'ended', 'calendar', 'c1', 'team', NULL), "
       "('listed', 'f', 10, 'scheduled', 'calendar', 'c1', 'work', NULL), "
       "('other-connection', 'g', 10, 'scheduled', 'calendar', 'c2', 'team', NULL)");
  // A note of spaces alone must not count as an annotation, so 'blank-note' is still expected
  // among the pruned ids.
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) VALUES "
       "('n1', 'blank-note', '   ', 1, 1)");
  exec("INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) "
       "VALUES ('a1', 'user-action', 'call Ada', 'user', 1, 1)");

  // A provider whose list is re-read every cycle keeps the meetings.
  auto kept = seed_calendar_source_states(pool(), "c1", {calendar("work", "Work")}, true);
  ASSERT_TRUE(kept) << kept.error().message;
  EXPECT_TRUE(kept->pruned_meeting_ids.empty());
  // keep_meetings skips only the pruning; "team" is retired all the same.
  EXPECT_EQ(kept->missing, 1u);
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "7");

  // "team" is already missing by now, yet its meetings still go, because pruning compares meetings
  // with the list and not with missingSince.
  const SeedOutcome outcome = seed({calendar("work", "Work")});
  std::vector<std::string> pruned = outcome.pruned_meeting_ids;
  // SQLite promises no order for RETURNING rows, so the ids are sorted before comparing.
  std::ranges::sort(pruned);
  EXPECT_EQ(pruned, (std::vector<std::string>{"blank-note", "plain"}));
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"),
            "listed;noted;other-connection;recorded;user-action");
}

TEST_F(CalendarSeeding, EmptyListPrunesEveryUnannotatedScheduledMeeting) {
  seed({calendar("work", "Work")});
  exec("INSERT INTO meeting (id, title, startedAt, state, source, calendarConnectionId, "
       "calendarId) VALUES ('m1', 'a', 10, 'scheduled', 'calendar', 'c1', 'work')");
  // An empty list means that the provider has no calendars, not that nothing is known, so every
  // calendar of the connection counts as vanished.
  EXPECT_EQ(seed({}).pruned_meeting_ids, std::vector<std::string>{"m1"});
}

TEST_F(CalendarSeeding, EmptyListMarksEveryCalendarMissing) {
  seed({calendar("work", "Work"), calendar("team", "Team")});
  EXPECT_EQ(counts(seed({})), "added 0 rekeyed 0 missing 2 back 0");
  // Already missing: the first time stays and nothing is counted again.
  exec("UPDATE calendar_source_state SET missingSince = 5");
  EXPECT_EQ(counts(seed({})), "added 0 rekeyed 0 missing 0 back 0");
  EXPECT_EQ(rows("SELECT DISTINCT missingSince FROM calendar_source_state"), "5.0");
}

TEST_F(CalendarSeeding, RenamedIdTakesOverTheVanishedCalendarsChoice) {
  seed({calendar("old-id", "Team", true, "ada@example.com")});
  exec("UPDATE calendar_source_state SET selected = 0");

  // One renamed id counts twice: "old-id" is first retired (missing 1), then found by "new-id"
  // through its equal label and source label (rekeyed 1) and deleted. The old choice of 0 wins
  // over the provider's true.
  const SeedOutcome outcome = seed({calendar("new-id", "Team", true, "ada@example.com")});
  EXPECT_EQ(counts(outcome), "added 0 rekeyed 1 missing 1 back 0");
  EXPECT_EQ(calendars(), "new-id|Team|ada@example.com|0|0|0");
}

TEST_F(CalendarSeeding, NoTakeOverWithoutASourceLabelOrWhenAmbiguous) {
  // Without a source label a new calendar never inherits.
  seed({calendar("a", "Team", true)});
  exec("UPDATE calendar_source_state SET selected = 0");
  EXPECT_EQ(counts(seed({calendar("b", "Team", true)})), "added 1 rekeyed 0 missing 1 back 0");

  // Two equally good vanished rows that disagree on the choice.
  exec("DELETE FROM calendar_source_state");
  seed({calendar("x", "Team", true, "src"), calendar("y", "Team", true, "src")});
  exec("UPDATE calendar_source_state SET selected = 0 WHERE calendarId = 'x'");
  // One statement retires "x" and "y" with the same time, so they tie on source match and time but
  // hold 0 and 1. Neither is taken over: "z" gets the provider's false and both old rows stay.
  const SeedOutcome outcome = seed({calendar("z", "Team", false, "src")});
  EXPECT_EQ(counts(outcome), "added 1 rekeyed 0 missing 2 back 0");
  EXPECT_EQ(calendars(), "x|Team|src|0|0|1;y|Team|src|1|0|1;z|Team|src|0|0|0");
}

TEST_F(CalendarSeeding, ExactSourceMatchWinsOverAnUnlabelledRow) {
  // Both vanished at the same time; the exact source match decides.
  exec("INSERT INTO calendar_source_state (connectionId, calendarId, calendarLabel, "
       "calendarSourceLabel, selected, missingSince) VALUES "
       "('c1', 'unlabelled', 'Team', NULL, 1, 50), ('c1', 'labelled', 'Team', 'src', 0, 50)");
  // Only rows with an equally good source match can make the choice ambiguous, so 'unlabelled'
  // with its 1 does not block 'labelled' with its 0. Missing is 0 because both rows were retired
  // beforehand.
  const SeedOutcome outcome = seed({calendar("fresh", "Team", true, "src")});
  EXPECT_EQ(counts(outcome), "added 0 rekeyed 1 missing 0 back 0");
  EXPECT_EQ(calendars(), "fresh|Team|src|0|0|0;unlabelled|Team|-|1|0|1");
}

TEST_F(CalendarSeeding, CalendarListedAgainIsNotTakenOverByANewOne) {
  seed({calendar("keep", "Team", true, "src")});
  exec("UPDATE calendar_source_state SET selected = 0");
  seed({});
  // "keep" is back in the same list that brings a look-alike new calendar first.
  const SeedOutcome outcome =
      seed({calendar("look-alike", "Team", true, "src"), calendar("keep", "Team", true, "src")});
  // "look-alike" is handled while the row of "keep" is still marked missing. Without the check
  // against the list it would take that row over and delete it, and "keep" would then be inserted
  // as new, losing the user's 0.
  EXPECT_EQ(counts(outcome), "added 1 rekeyed 0 missing 0 back 1");
  EXPECT_EQ(calendars(), "keep|Team|src|0|0|0;look-alike|Team|src|1|0|0");
}

TEST_F(CalendarSeeding, FailureChangesNothing) {
  seed({calendar("work", "Work")});
  // The trigger stops the insert of "team", which comes after "work" has been marked missing in
  // the same transaction, so there is a change to undo.
  exec("CREATE TRIGGER no_new_calendars BEFORE INSERT ON calendar_source_state "
       "BEGIN SELECT RAISE(ABORT, 'full'); END");
  auto outcome = seed_calendar_source_states(pool(), "c1", {calendar("team", "Team")});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "Failed to insert calendar_source_state: full");
  EXPECT_EQ(calendars(), "work|Work|-|1|0|0") << "the retire step was rolled back";
}

} // namespace
} // namespace vorma::app::calendar
