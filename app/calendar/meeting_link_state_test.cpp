/*
 * Checks how a meeting row's calendar columns come back as a binding, and how an event's key is
 * written, read and compared. The database tests insert rows with raw SQL and read them through
 * the pool or a held writer connection. A read has two layers, the Result and the optional inside
 * it, so a failed read and an unknown meeting are told apart. The key tests need no database and
 * work on JSON text and plain values.
 */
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
  // Each binding column gets a value of its own, so two columns read in the wrong order would
  // show. The start is stored as the whole number 100 and must come back as 100.0, and
  // skipAutoRecord 1 as true.
  exec("INSERT INTO meeting (id, title, startedAt, state, calendarEventId, calendarSource, "
       "calendarConnectionId, calendarId, meetingUrl, recurringSeriesId, scheduledStartAt, "
       "scheduledEndAt, scheduledTitle, skipAutoRecord, conferencingProviders, "
       "calendarDescription) VALUES ('m1', 'Planning', 1, 'ended', 'ev1', 'google', 'c1', "
       "'cal', 'https://meet.example/x', 'series', 100, 200.5, 'Plan', 1, 'meet', 'Agenda')");
  auto link = read_meeting_link_state(pool(), "m1");
  ASSERT_TRUE(link) << link.error().message;
  ASSERT_TRUE(*link);
  // Filled by position, so the values must follow the declaration order of CalendarBinding.
  CalendarBinding expected{"ev1",    "google", "c1",  "cal",  "https://meet.example/x",
                           "series", 100.0,    200.5, "Plan", true,
                           "meet",   "Agenda"};
  EXPECT_EQ((*link)->binding, expected);
  EXPECT_EQ((*link)->title, "Planning");
  EXPECT_EQ((*link)->state, "ended");
}

TEST_F(MeetingLinkStateRead, AnUnboundMeetingHasNoBindingWhateverItsColumnsHold) {
  // calendarEventId is left out and so NULL: that alone decides, although source, link and start
  // are set. The title is left out too and reads as "New recording".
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
  // This overload works on a connection the caller already holds, here through the writer lock
  // that lasts to the end of the test.
  auto link = read_meeting_link_state(writer->connection(), "nope");
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_FALSE(*link);
}

TEST_F(MeetingLinkStateRead, AColumnOfTheWrongTypeIsTheReadsError) {
  // 'soon' is text where the binding wants a double, so the whole read fails instead of returning
  // a binding without its start.
  exec("INSERT INTO meeting (id, startedAt, state, calendarEventId, scheduledStartAt) "
       "VALUES ('m1', 1, 'ended', 'ev1', 'soon')");
  auto link = read_meeting_link_state(pool(), "m1");
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().message.starts_with("Failed to read meeting link state: "))
      << link.error().message;
}

TEST(CalendarEventKeyJson, WritesTheFourKeysInOrderWithNulls) {
  EXPECT_EQ(to_json(CalendarEventKey{"ev1", "google", std::nullopt, "cal"}).dump(),
            R"({"eventId":"ev1","source":"google","connectionId":null,"calendarId":"cal"})");
  const CalendarEventKey full{"ev1", "google", "c1", "cal"};
  // The trip goes through text because writing gives an OrderedJson while reading takes a Json.
  auto back = calendar_event_key_from_json(Json::parse(to_json(full).dump()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, full);
}

TEST(CalendarEventKeyJson, ReadsObjectsAndFourElementArrays) {
  struct Case {
    std::string_view text;
    // A missing key and an explicit null both become an absent field; the unknown key "x" changes
    // nothing.
    CalendarEventKey key;
  } cases[] = {
      {R"({"eventId":"ev1"})", {"ev1", std::nullopt, std::nullopt, std::nullopt}},
      {R"({"eventId":"ev1","source":null,"connectionId":"c1","calendarId":null,"x":[1]})",
       {"ev1", std::nullopt, "c1", std::nullopt}},
      {R"(["ev1","google",null,"cal"])", {"ev1", "google", std::nullopt, "cal"}},
  };
  for (const Case& c : cases) {
    auto key = calendar_event_key_from_json(Json::parse(c.text));
    ASSERT_TRUE(key) << c.text << ": " << key.error().message;
    EXPECT_EQ(*key, c.key) << c.text;
  }
}

TEST(CalendarEventKeyJson, RefusesWhatIsNotAKey) {
  // A null eventId is a type error, not a missing field. An array gets no such leniency as an
  // object: three values are refused even though the fourth field could be absent.
  struct Case {
    std::string_view text, error;
  } cases[] = {
      {R"({"source":"google"})", "missing field `eventId`"},
      {R"({"eventId":null})", "invalid type: null, expected a string"},
      {R"({"eventId":7})", "invalid type: integer `7`, expected a string"},
      {R"({"eventId":"ev1","calendarId":true})", "invalid type: boolean `true`, expected a string"},
      {R"(["ev1","google",null])",
       "invalid length 3, expected struct CalendarEventKey with 4 elements"},
      {R"(["ev1",null,null,null,null])",
       "invalid length 5, expected struct CalendarEventKey with 4 elements"},
      {R"("ev1")", "invalid type: string \"ev1\", expected struct CalendarEventKey"},
  };
  for (const Case& c : cases) {
    auto key = calendar_event_key_from_json(Json::parse(c.text));
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error().message, c.error) << c.text;
  }
}

TEST(CalendarEventKey, EqualOnlyWhenAllFourFieldsAreAndAbsentMatchesAbsent) {
  const CalendarBinding binding{"ev1", "google", "c1", "cal", "https://x", "series",
                                1.0,   2.0,      "T",  true,  "meet",      "d"};
  const CalendarEventKey key = event_key_of_binding(binding);
  EXPECT_EQ(key, (CalendarEventKey{"ev1", "google", "c1", "cal"}));
  EXPECT_NE(key, (CalendarEventKey{"ev1", "google", std::nullopt, "cal"}));
  // An empty calendar id is a value, so it differs from "cal" and would differ from an absent one
  // too.
  EXPECT_NE(key, (CalendarEventKey{"ev1", "google", "c1", ""}));
}

} // namespace
} // namespace vorma::app::calendar
