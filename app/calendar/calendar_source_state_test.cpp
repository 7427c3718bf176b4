#include "app/calendar/calendar_source_state.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/database/testing/library_fixture.h"
#include "vorma-core/clock.h"

namespace vorma::app::calendar {
namespace {

constexpr std::string_view kConn = "c1";

class CalendarSourceState : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO calendar_connection (id, providerKind, accountId, status, createdAt, "
         "updatedAt) VALUES ('c1', 'google', 'a1', 'tokenExpired', 1, 1), "
         "('c2', 'microsoft', 'a2', 'connected', 1, 1)");
  }
  void add_calendar(std::string_view connection, std::string_view id, std::string_view label_sql,
                    int primary, int selected = 1, std::string_view missing_since_sql = "NULL",
                    std::string_view cursor_sql = "NULL") {
    exec(fmt::format("INSERT INTO calendar_source_state (connectionId, calendarId, calendarLabel, "
                     "isPrimary, selected, missingSince, syncCursor, lastError) "
                     "VALUES ('{}', '{}', {}, {}, {}, {}, {}, 'old error')",
                     connection, id, label_sql, primary, selected, missing_since_sql, cursor_sql));
  }
  void add_scheduled(std::string_view id, std::string_view calendar,
                     std::string_view connection = kConn, std::string_view state = "scheduled",
                     std::string_view source = "calendar") {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state, source, calendarSource, "
                     "calendarConnectionId, calendarId, calendarEventId) "
                     "VALUES ('{0}', 100, '{3}', '{4}', 'google', '{1}', '{2}', 'ev-{0}')",
                     id, connection, calendar, state, source));
  }
  // Makes the next statement of `table`'s `event` fail with "refused".
  void refuse(std::string_view event, std::string_view table) {
    exec(fmt::format("CREATE TRIGGER refuse_{0} BEFORE {0} ON {1} BEGIN "
                     "SELECT RAISE(ABORT, 'refused'); END",
                     event, table));
  }
  std::string sources(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM calendar_source_state ORDER BY connectionId, "
                            "calendarId",
                            columns));
  }
};

// ---- list_connection_calendars ----

TEST_F(CalendarSourceState, ListsPresentCalendarsPrimaryFirstThenByLabelIgnoringCase) {
  add_calendar(kConn, "w", "'Work'", 0);
  add_calendar(kConn, "a", "'alpha'", 0, 0);
  add_calendar(kConn, "t", "'Team'", 1);
  add_calendar(kConn, "nolabel-b", "NULL", 0);          // sorted by its id
  add_calendar(kConn, "gone", "'Aardvark'", 0, 1, "5"); // retired
  add_calendar("c2", "other", "'Abc'", 1);              // another connection

  auto listed = list_connection_calendars(pool(), kConn);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(*listed, (std::vector<CalendarSource>{{"t", "Team", true, true},
                                                  {"a", "alpha", false, false},
                                                  {"nolabel-b", std::nullopt, true, false},
                                                  {"w", "Work", true, false}}));

  auto none = list_connection_calendars(pool(), "nobody");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(CalendarSourceState, ListFailsOnARowThatCannotBeRead) {
  add_calendar(kConn, "x", "'X'", 0);
  exec("UPDATE calendar_source_state SET selected = 'yes'");
  auto listed = list_connection_calendars(pool(), kConn);
  ASSERT_FALSE(listed);
  EXPECT_TRUE(listed.error().message.starts_with("Failed to read calendar row: "))
      << listed.error().message;
}

// ---- read_sync_cursor ----

TEST_F(CalendarSourceState, CursorIsAbsentWithoutRowOrValue) {
  add_calendar(kConn, "with", "'With'", 0, 1, "NULL", "'cur-1'");
  add_calendar(kConn, "without", "'Without'", 0);

  struct Case {
    std::string_view calendar;
    std::optional<std::string> cursor;
  };
  for (const Case& c : {Case{"with", "cur-1"}, Case{"without", {}}, Case{"no-row", {}}}) {
    auto cursor = read_sync_cursor(pool(), kConn, c.calendar);
    ASSERT_TRUE(cursor) << c.calendar << ": " << cursor.error().message;
    EXPECT_EQ(*cursor, c.cursor) << c.calendar;
  }
}

TEST_F(CalendarSourceState, CursorReadFailureNamesTheConnection) {
  add_calendar(kConn, "x", "'X'", 0);
  exec("UPDATE calendar_source_state SET syncCursor = x'00ff'");
  auto cursor = read_sync_cursor(pool(), kConn, "x");
  ASSERT_FALSE(cursor);
  EXPECT_TRUE(cursor.error().message.starts_with("Failed to read sync cursor for connection c1: "))
      << cursor.error().message;
}

// ---- record_calendar_source_sync ----

TEST_F(CalendarSourceState, RecordStampsConnectionAndPresentCalendar) {
  add_calendar(kConn, "cal", "'Cal'", 0, 0, "NULL", "'old-cursor'");
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "cal", std::nullopt, 500.5, false));

  EXPECT_EQ(rows("SELECT lastSyncedAt, updatedAt, status FROM calendar_connection WHERE id = 'c1'"),
            "500.5|500.5|tokenExpired");
  EXPECT_EQ(sources("calendarId, syncCursor, lastFullSyncAt, lastError, selected"),
            "cal|NULL|500.5|NULL|0");
}

TEST_F(CalendarSourceState, RecordWithoutCursorCreatesNoRowAndLeavesRetiredOnesAlone) {
  add_calendar(kConn, "retired", "'R'", 0, 1, "7", "NULL");
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "unknown", std::nullopt, 600, false));
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "retired", std::nullopt, 600, false));

  EXPECT_EQ(rows("SELECT lastSyncedAt FROM calendar_connection WHERE id = 'c1'"), "600.0");
  EXPECT_EQ(sources("calendarId, lastFullSyncAt, lastError, missingSince"),
            "retired|NULL|old error|7.0");
}

TEST_F(CalendarSourceState, RecordWithCursorKeepsRetirementAndCreatesMissingRow) {
  add_calendar(kConn, "retired", "'R'", 0, 0, "7", "NULL");
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "retired", "cur-r", 700, false));
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "fresh", "cur-f", 700, false));

  EXPECT_EQ(sources("calendarId, calendarLabel, selected, syncCursor, lastFullSyncAt, lastError, "
                    "missingSince"),
            "fresh|NULL|1|cur-f|700.0|NULL|NULL;retired|R|0|cur-r|700.0|NULL|7.0");
}

TEST_F(CalendarSourceState, RecordMarksConnectedAtTheStatusWritesOwnTime) {
  const double before = now_seconds();
  ASSERT_TRUE(record_calendar_source_sync(pool(), kConn, "cal", std::nullopt, 800, true));
  EXPECT_EQ(rows("SELECT status, lastSyncedAt, updatedAt >= " + fmt::format("{}", before) +
                 " FROM calendar_connection WHERE id = 'c1'"),
            "connected|800.0|1");
}

TEST_F(CalendarSourceState, RecordStopsAtTheFirstFailingStepKeepingEarlierOnes) {
  add_calendar(kConn, "cal", "'Cal'", 0, 1, "NULL", "'old'");
  refuse("UPDATE", "calendar_source_state");
  refuse("INSERT", "calendar_source_state");
  auto recorded = record_calendar_source_sync(pool(), kConn, "cal", "new", 900, true);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message, "Failed to record calendar source sync: refused");
  EXPECT_EQ(rows("SELECT status, lastSyncedAt FROM calendar_connection WHERE id = 'c1'"),
            "connected|900.0");

  exec("DROP TRIGGER refuse_UPDATE; DROP TRIGGER refuse_INSERT");
  refuse("UPDATE", "calendar_connection");
  recorded = record_calendar_source_sync(pool(), kConn, "cal", "new", 950, true);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error().message, "Failed to mark calendar connection synced: refused");
  EXPECT_EQ(sources("syncCursor"), "old");
}

// ---- set_calendar_selected ----

TEST_F(CalendarSourceState, DeselectPrunesOnlyThatCalendarsUnannotatedScheduledRows) {
  add_calendar(kConn, "cal", "'Cal'", 0);
  add_calendar(kConn, "keep", "'Keep'", 0);
  add_scheduled("plain", "cal");
  add_scheduled("blank-note", "cal");
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('n1', 'blank-note', '   ', 1, 1)");
  add_scheduled("noted", "cal");
  exec("INSERT INTO note (id, meetingId, text, createdAt, updatedAt) "
       "VALUES ('n2', 'noted', 'agenda', 1, 1)");
  add_scheduled("human-notes", "cal");
  exec("UPDATE meeting SET humanNotes = ' prep ' WHERE id = 'human-notes'");
  add_scheduled("user-action", "cal");
  add_scheduled("ai-action", "cal");
  exec("INSERT INTO action_point (id, sourceMeetingId, description, createdBy, createdAt, "
       "updatedAt) VALUES ('a1', 'user-action', 'do', 'user', 1, 1), "
       "('a2', 'ai-action', 'do', 'summary', 1, 1)");
  add_scheduled("recorded", "cal", kConn, "ended");
  add_scheduled("other-calendar", "keep");
  add_scheduled("other-connection", "cal", "c2");

  auto pruned = set_calendar_selected(pool(), kConn, "cal", false);
  ASSERT_TRUE(pruned) << pruned.error().message;
  std::vector<std::string> sorted = *pruned;
  std::ranges::sort(sorted);
  EXPECT_EQ(sorted, (std::vector<std::string>{"ai-action", "blank-note", "plain"}));
  EXPECT_EQ(rows("SELECT id FROM meeting ORDER BY id"),
            "human-notes;noted;other-calendar;other-connection;recorded;user-action");
  EXPECT_EQ(sources("calendarId, selected"), "cal|0;keep|1");

  add_scheduled("later", "cal");
  auto again = set_calendar_selected(pool(), kConn, "cal", true);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(rows("SELECT COUNT(*) FROM meeting WHERE id = 'later'"), "1");
  EXPECT_EQ(sources("calendarId, selected"), "cal|1;keep|1");

  auto same = set_calendar_selected(pool(), kConn, "cal", true);
  EXPECT_TRUE(same) << "the value it already has still matches the row";
}

TEST_F(CalendarSourceState, SelectingAnUnknownOrMissingCalendarFailsAndChangesNothing) {
  add_calendar(kConn, "gone", "'Gone'", 0, 1, "3");
  add_scheduled("m", "gone");
  for (std::string_view calendar : {"gone", "never-listed"}) {
    auto result = set_calendar_selected(pool(), kConn, calendar, false);
    ASSERT_FALSE(result) << calendar;
    EXPECT_EQ(result.error().message,
              "No calendar_source_state row for that calendar on connection c1");
  }
  EXPECT_EQ(sources("calendarId, selected"), "gone|1");
  EXPECT_EQ(rows("SELECT id FROM meeting"), "m");
}

TEST_F(CalendarSourceState, AFailedPruneRollsTheSelectionBack) {
  add_calendar(kConn, "cal", "'Cal'", 0);
  add_scheduled("m", "cal");
  refuse("DELETE", "meeting");
  auto result = set_calendar_selected(pool(), kConn, "cal", false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "Failed to prune deselected calendar's scheduled meetings: refused");
  EXPECT_EQ(sources("selected"), "1");
  EXPECT_EQ(rows("SELECT id FROM meeting"), "m");
}

} // namespace
} // namespace vorma::app::calendar
