/*
 * Calls the commands as the front end would and checks the answer together with the events and log
 * lines it caused. The sync fixture supplies the connection c1, a provider whose calendars a test
 * can set, and the recorded events. Background work has to be drained before its events are read,
 * while a command's own announcements are there as soon as it returns.
 */
#include "app/calendar/calendar_selection_commands.h"

#include <gtest/gtest.h>

#include "app/calendar/testing/sync_fixture.h"
#include "app/frame/testing/runtime_drain.h"

namespace vorma::app::calendar {
namespace {

class SelectionCommands : public testing::SyncTest {
protected:
  // Builds a fresh context for each call and picks the command by name; a name that is neither of
  // the first two runs the refresh.
  CommandResult call(std::string command, Json args) {
    CommandContext context(command, std::move(args), "main", app);
    if (command == "calendar_list_connection_calendars")
      return calendar_list_connection_calendars_command(context);
    if (command == "calendar_set_calendar_selected")
      return calendar_set_calendar_selected_command(context);
    return calendar_refresh_connection_calendars_command(context);
  }
  // Stores a meeting of c1 without notes or action points, which is the sort that a calendar
  // change removes.
  void scheduled(std::string_view id, std::string_view calendar) {
    exec(fmt::format("INSERT INTO meeting (id, title, startedAt, state, source, "
                     "calendarConnectionId, calendarId) VALUES ('{}', 'a', 10, 'scheduled', "
                     "'calendar', 'c1', '{}')",
                     id, calendar));
  }
};

TEST(CalendarListJson, KeysInOrderAndAMissingLabelAsNull) {
  const std::vector<CalendarSource> calendars{
      {.calendar_id = "work", .calendar_label = "Work", .selected = true, .is_primary = true},
      {.calendar_id = "x", .calendar_label = std::nullopt, .selected = false, .is_primary = false}};
  // The exact text pins the order of the keys and shows that a missing label is written as null,
  // not left out.
  EXPECT_EQ(calendar_list_json(calendars).dump(),
            R"([{"calendarId":"work","label":"Work","isPrimary":true,"isSelected":true},)"
            R"({"calendarId":"x","label":null,"isPrimary":false,"isSelected":false}])");
}

// The detail about c9 appears only in the log, and the answer holds the general sentence. No event
// goes out, because the failure comes before the announcements.
TEST_F(SelectionCommands, RefreshOfAnUnknownConnectionAnswersTheSentence) {
  const auto answer = call("calendar_refresh_connection_calendars", {{"connectionId", "c9"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "Something went wrong while syncing your calendar. Please try again.");
  EXPECT_TRUE(logged("Calendar [c9]: manual calendarList refresh failed (Unexpected): connection "
                     "c9 not found in registry"));
  EXPECT_TRUE(events().empty());
}

TEST_F(SelectionCommands, RefreshAnnouncesPrunedMeetingsThenListsTheCalendars) {
  // The provider reports only "work", so the stored calendar "old" is no longer part of the
  // account and its two meetings are pruned.
  provider->calendars = {{.id = "work",
                          .label = "Work",
                          .source_label = std::nullopt,
                          .selected = true,
                          .is_primary = true}};
  add_calendar("old", "Old");
  scheduled("m1", "old");
  scheduled("m2", "old");
  const auto answer = call("calendar_refresh_connection_calendars", {{"connectionId", "c1"}});
  const auto sent = events();
  // One event for the upcoming list and one for each of the two removed meetings.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"(db:invalidated {"domains":["upcoming"]})");
  // The order of the removed ids is not fixed, so either may come first.
  EXPECT_TRUE(sent[1] == R"(meeting:gone "m1")" || sent[1] == R"(meeting:gone "m2")") << sent[1];
  EXPECT_TRUE(status().last_reconciled_at) << "a manual refresh postpones the loop's";

  ASSERT_TRUE(answer) << answer.error().message;
  // "old" is absent: the list is read after the reconcile and shows the new state.
  EXPECT_EQ(answer->dump(),
            R"([{"calendarId":"work","label":"Work","isPrimary":true,"isSelected":true}])");
}

// "Zed" comes first as the primary calendar although its label sorts last, and then "Alpha"
// precedes "beta". They are added in a different order, so the result cannot come from insertion.
TEST_F(SelectionCommands, ListShowsPresentCalendarsPrimaryFirstThenByLabel) {
  add_calendar("b", "beta");
  add_calendar("a", "Alpha");
  add_calendar("p", "Zed", true, true);
  add_calendar("gone", "Aardvark");
  // Any time in this column marks the calendar as missing. "Aardvark" would otherwise stand before
  // "Alpha", so a lost filter would show.
  exec("UPDATE calendar_source_state SET missingSince = 5 WHERE calendarId = 'gone'");
  const auto answer = call("calendar_list_connection_calendars", {{"connectionId", "c1"}});
  ASSERT_TRUE(answer) << answer.error().message;
  std::vector<std::string> ids;
  for (const auto& item : *answer)
    ids.push_back(item["calendarId"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"p", "a", "b"}));
}

TEST_F(SelectionCommands, SwitchingOffPrunesAnnouncesAndSyncsInTheBackground) {
  add_calendar("work", "Work");
  scheduled("m1", "work");
  const auto answer = call("calendar_set_calendar_selected",
                           {{"connectionId", "c1"}, {"calendarId", "work"}, {"selected", false}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_TRUE(answer->is_null());
  // Lets the background sync finish, as its status event is expected below.
  app::testing::drain(runtime);
  const auto sent = events();
  // A lower bound, since the test fixes only the two announcements at the start and the sync's
  // status event at the end.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], R"(db:invalidated {"domains":["upcoming"]})");
  EXPECT_EQ(sent[1], R"(meeting:gone "m1")");
  EXPECT_TRUE(sent.back().starts_with("calendar:status ")) << "the background sync reported";

  // Switched on again: nothing pruned, and a sync all the same.
  const std::size_t before = events().size();
  ASSERT_TRUE(call("calendar_set_calendar_selected",
                   {{"connectionId", "c1"}, {"calendarId", "work"}, {"selected", true}}));
  app::testing::drain(runtime);
  // Exactly one more event, the sync's status: switching on removes no meetings, so there is
  // nothing to announce.
  ASSERT_EQ(events().size(), before + 1);
  EXPECT_TRUE(events().back().starts_with("calendar:status "));
}

TEST_F(SelectionCommands, SwitchingAMissingCalendarFailsAndChangesNothing) {
  add_calendar("work", "Work");
  // The calendar's row still exists, but a calendar marked missing cannot be switched.
  exec("UPDATE calendar_source_state SET missingSince = 5");
  const auto answer = call("calendar_set_calendar_selected",
                           {{"connectionId", "c1"}, {"calendarId", "work"}, {"selected", false}});
  ASSERT_FALSE(answer);
  // This error reaches the page as the storage step worded it, unlike a failed refresh, which is
  // replaced by its kind's sentence.
  EXPECT_EQ(answer.error().message,
            "No calendar_source_state row for that calendar on connection c1");
  // Draining first gives a sync started by mistake the time to report, so the empty list really
  // shows that none began.
  app::testing::drain(runtime);
  EXPECT_TRUE(events().empty());
}

TEST_F(SelectionCommands, ArgumentsAreRequired) {
  // Both `calendarId` and `selected` are absent; the error names the one that is read first.
  const auto answer = call("calendar_set_calendar_selected", {{"connectionId", "c1"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message,
            "command calendar_set_calendar_selected missing required key calendarId");
}

} // namespace
} // namespace vorma::app::calendar
