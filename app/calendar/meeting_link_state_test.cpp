#include "app/calendar/meeting_link_state.h"

#include <gtest/gtest.h>

#include "app/database/pool.h"
#include "app/database/testing/library_fixture.h"

namespace vorma::app::calendar {
namespace {

class MeetingLinkStateRead : public database::testing::LibraryTest {};

TEST_F(MeetingLinkStateRead, ReadsEveryBindingColumn) {
  exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
       "VALUES ('c1', 'google', 'ann@example.com', 1, 1)");
  exec("INSERT INTO meeting (id, title, startedAt, state, calendarEventId, calendarSource, "
       "calendarConnectionId, calendarId, meetingUrl, recurringSeriesId, scheduledStartAt, "
       "scheduledEndAt, scheduledTitle, skipAutoRecord, conferencingProviders, "
       "calendarDescription) VALUES ('m1', 'Planning', 1, 'ended', 'ev1', 'google', 'c1', "
       "'cal', 'https://meet.example/x', 'series', 100, 200.5, 'Plan', 1, 'meet', 'Agenda')");
  auto link = read_meeting_link_state(pool(), "m1");
  ASSERT_TRUE(link) << link.error().message;
  ASSERT_TRUE(*link);
  CalendarBinding expected{"ev1",    "google", "c1",  "cal",  "https://meet.example/x",
                           "series", 100.0,    200.5, "Plan", true,
                           "meet",   "Agenda"};
  EXPECT_EQ((*link)->binding, expected);
  EXPECT_EQ((*link)->title, "Planning");
  EXPECT_EQ((*link)->state, "ended");
}

TEST_F(MeetingLinkStateRead, AnUnboundMeetingHasNoBindingWhateverItsColumnsHold) {
  exec("INSERT INTO meeting (id, startedAt, state, calendarSource, meetingUrl, "
       "scheduledStartAt) VALUES ('m1', 1, 'recording', 'google', 'https://x', 5)");
  auto link = read_meeting_link_state(pool(), "m1");
  ASSERT_TRUE(link) << link.error().message;
  ASSERT_TRUE(*link);
  EXPECT_EQ(**link, (MeetingLinkState{std::nullopt, "New recording", "recording"}));
}

TEST_F(MeetingLinkStateRead, NothingForAnUnknownMeeting) {
  auto writer = pool().lock_writer();
  ASSERT_TRUE(writer);
  auto link = read_meeting_link_state(writer->connection(), "nope");
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_FALSE(*link);
}

TEST_F(MeetingLinkStateRead, AColumnOfTheWrongTypeIsTheReadsError) {
  exec("INSERT INTO meeting (id, startedAt, state, calendarEventId, scheduledStartAt) "
       "VALUES ('m1', 1, 'ended', 'ev1', 'soon')");
  auto link = read_meeting_link_state(pool(), "m1");
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().message.starts_with("Failed to read meeting link state: "))
      << link.error().message;
}

} // namespace
} // namespace vorma::app::calendar
