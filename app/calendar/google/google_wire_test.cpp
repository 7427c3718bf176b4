/*
 * Feeds hand-written JSON bodies to read_events_page and read_calendar_list_page and checks the
 * records or the error that comes back. The cases go from a full page, through absent, null and
 * empty values, to bodies that must fail as a whole, then to the nesting limit and the calendar
 * list. The tests share no state; nested() is their one helper and builds pages of an exact depth.
 * The malformed events cases compare a part of the message, so the position inside the page is
 * checked just where a case spells it out.
 */
#include "app/calendar/google/google_wire.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar::google {
namespace {

// The body also holds keys that have no field, such as "kind", "etag", "conferenceSolution" and
// "extra", some with objects and arrays as values. Skipping has to consume such a value whole, or
// the keys after it would be misread.
TEST(GoogleWireTest, AnEventsPageReadsEveryKey) {
  const auto page = read_events_page(R"({
    "nextPageToken": "p2", "nextSyncToken": "s1", "kind": "calendar#events",
    "items": [{
      "id": "e1", "status": "confirmed", "summary": "Standup", "description": "<b>Hi</b>",
      "location": "Room 1", "hangoutLink": "https://meet.google.com/abc-defg-hij",
      "recurringEventId": "series", "etag": "\"x\"",
      "start": {"dateTime": "2025-03-04T09:30:00Z", "timeZone": "Europe/Paris"},
      "end": {"date": "2025-03-05"},
      "conferenceData": {"entryPoints": [{"entryPointType": "video", "uri": "https://v"}],
                         "conferenceSolution": {"key": {"type": "hangoutsMeet"}}},
      "attendees": [{"email": "a@x.com", "displayName": "Ann", "responseStatus": "needsAction",
                     "self": true, "extra": [1, {"deep": [null]}]}],
      "organizer": {"email": "o@x.com", "displayName": "Org", "self": false}
    }]
  })");
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->next_page_token, "p2");
  EXPECT_EQ(page->next_sync_token, "s1");
  ASSERT_EQ(page->items.size(), 1u);
  const EventResource& e = page->items[0];
  EXPECT_EQ(e.id, "e1");
  EXPECT_EQ(e.status, "confirmed");
  EXPECT_EQ(e.summary, "Standup");
  EXPECT_EQ(e.description, "<b>Hi</b>");
  EXPECT_EQ(e.location, "Room 1");
  EXPECT_EQ(e.hangout_link, "https://meet.google.com/abc-defg-hij");
  EXPECT_EQ(e.recurring_event_id, "series");
  // ASSERT leaves the test on failure, which matters because the lines below dereference both
  // optionals.
  ASSERT_TRUE(e.start && e.end);
  EXPECT_EQ(e.start->date_time, "2025-03-04T09:30:00Z");
  EXPECT_EQ(e.start->time_zone, "Europe/Paris");
  EXPECT_EQ(e.end->date, "2025-03-05");
  // This end is an all-day one, so `date_time` has to stay empty even though the start of the same
  // event has one.
  EXPECT_EQ(e.end->date_time, std::nullopt);
  ASSERT_TRUE(e.conference_data);
  ASSERT_EQ(e.conference_data->entry_points.size(), 1u);
  EXPECT_EQ(e.conference_data->entry_points[0].entry_point_type, "video");
  EXPECT_EQ(e.conference_data->entry_points[0].uri, "https://v");
  ASSERT_EQ(e.attendees.size(), 1u);
  EXPECT_EQ(e.attendees[0].email, "a@x.com");
  EXPECT_EQ(e.attendees[0].display_name, "Ann");
  EXPECT_EQ(e.attendees[0].response_status, "needsAction");
  EXPECT_EQ(e.attendees[0].self, true);
  // An absent flag is nullopt, not false. The organiser's "self" below is given as false and must
  // come back as an engaged false.
  EXPECT_EQ(e.attendees[0].organizer, std::nullopt);
  ASSERT_TRUE(e.organizer);
  EXPECT_EQ(e.organizer->email, "o@x.com");
  EXPECT_EQ(e.organizer->self, false);
}

TEST(GoogleWireTest, AbsentAndNullValuesTakeTheirDefaults) {
  // White space around the page is accepted, and an absent "items" gives an empty list, although a
  // null one fails the page.
  const auto empty = read_events_page(" {} \n");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
  EXPECT_EQ(empty->next_page_token, std::nullopt);
  EXPECT_EQ(empty->next_sync_token, std::nullopt);

  // Three ways to carry no data, one per event: the key is absent, the value is null, or the
  // object or array is empty.
  const auto page = read_events_page(R"({"items": [
    {"id": "only"},
    {"id": "nulls", "summary": null, "start": null, "conferenceData": null, "organizer": null,
     "attendees": [{"self": null, "organizer": null, "email": null}]},
    {"id": "empties", "start": {}, "conferenceData": {}, "attendees": []}
  ], "nextPageToken": null})");
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->items.size(), 3u);
  const EventResource& only = page->items[0];
  EXPECT_EQ(only.summary, std::nullopt);
  EXPECT_EQ(only.start.has_value(), false);
  EXPECT_TRUE(only.attendees.empty());
  const EventResource& nulls = page->items[1];
  EXPECT_EQ(nulls.summary, std::nullopt);
  EXPECT_FALSE(nulls.start || nulls.conference_data || nulls.organizer);
  ASSERT_EQ(nulls.attendees.size(), 1u);
  EXPECT_EQ(nulls.attendees[0].self, std::nullopt);
  // An empty object is a value, so `start` is engaged while all three of its fields are empty.
  // Code that reads an engaged start must still check for a date.
  const EventResource& empties = page->items[2];
  ASSERT_TRUE(empties.start && empties.conference_data);
  EXPECT_FALSE(empties.start->date || empties.start->date_time || empties.start->time_zone);
  EXPECT_TRUE(empties.conference_data->entry_points.empty());
}

TEST(GoogleWireTest, MalformedEventsPagesFailWhole) {
  struct Case {
    std::string_view body;
    std::string_view error; // a part of the reader's text
  };
  // The list fields are plain vectors, not optionals, so null fails for "items", "attendees" and
  // "entryPoints" alike. Positions count from zero: the second event's repeated id is reported at
  // items[1]. The last body is well-formed apart from the byte 0xFF, which cannot occur in UTF-8.
  const Case cases[] = {
      {R"({"items": null})", "invalid type: null, expected a sequence at items"},
      {R"({"items": {}})", "expected a sequence"},
      {R"({"items": [{"summary": "x"}]})", "missing field `id` at items[0]"},
      {R"({"items": [{"id": null}]})", "invalid type: null, expected a string"},
      {R"({"items": [{"id": 7}]})", "invalid type: number"},
      {R"({"items": [{"id": "a"}, {"id": "b", "id": "c"}]})", "duplicate field `id` at items[1]"},
      {R"({"items": [{"id": "a", "summary": 1}]})", "expected a string at items[0].summary"},
      {R"({"items": [{"id": "a", "attendees": null}]})", "expected a sequence"},
      {R"({"items": [{"id": "a", "attendees": [{"self": "true"}]}]})",
       "invalid type: string, expected a boolean at items[0].attendees[0].self"},
      {R"({"items": [{"id": "a", "conferenceData": {"entryPoints": null}}]})", "a sequence"},
      {R"({"items": [{"id": "a", "start": "2025-03-04"}]})", "expected struct EventDateTime"},
      {R"({"items": [{"id": "a", "start": ["2025"]}]})", "expected struct EventDateTime"},
      {R"({"items": ["e1"]})", "expected struct EventResource at items[0]"},
      {R"([])", "expected struct EventsListResponse"},
      {R"({"items": []} x)", "parse error"},
      {R"({"items": [)", "parse error"},
      {"", "parse error"},
      {"{\"nextPageToken\": \"\xFF\"}", "parse error"},
  };
  for (const auto& c : cases) {
    const auto page = read_events_page(c.body);
    // The next check reads error(), so a page that unexpectedly parses has to end the test here.
    ASSERT_FALSE(page) << c.body;
    EXPECT_NE(page.error().message.find(c.error), std::string::npos)
        << c.body << " gave " << page.error().message;
  }
}

// A page exactly `levels` deep: nested(3) gives {"skipped":[[]]}. It needs at least 2, since with
// 1 the key would have no value and the body would not be JSON.
std::string nested(std::size_t levels) {
  // The page is the first level; the rest nests inside a skipped key.
  std::string body = "{\"skipped\":";
  // Counting starts at 1 because the outer object is already one level; 127 levels take 126
  // brackets.
  for (std::size_t i = 1; i < levels; ++i)
    body += "[";
  for (std::size_t i = 1; i < levels; ++i)
    body += "]";
  return body + "}";
}

TEST(GoogleWireTest, NestingIsCappedAt127Levels) {
  // Both sides of the limit are tried: 127 levels pass and 128 fail. The brackets sit under an
  // unknown key, so this also shows that depth is counted inside skipped values.
  EXPECT_TRUE(read_events_page(nested(kMaxPageDepth)));
  const auto too_deep = read_events_page(nested(kMaxPageDepth + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");
}

TEST(GoogleWireTest, ACalendarListPageReadsItsEntries) {
  const auto page = read_calendar_list_page(R"({"items": [
    {"id": "primary@x.com", "summary": "Me", "primary": true, "selected": true,
     "accessRole": "owner"},
    {"id": "team", "summaryOverride": "", "summary": "Team", "accessRole": "reader"},
    {"id": "bare"}
  ], "nextPageToken": "n"})");
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->items.size(), 3u);
  EXPECT_TRUE(page->items[0].primary);
  EXPECT_EQ(page->items[0].access_role, "owner");
  // An empty override is kept as an engaged empty string, distinct from an absent one. A caller
  // that prefers the override to the summary has to decide what empty means.
  EXPECT_EQ(page->items[1].summary_override, "");
  // `primary` is a plain bool, so an absent key leaves its default, false, where an optional would
  // be empty.
  EXPECT_FALSE(page->items[1].primary);
  EXPECT_EQ(page->items[2].summary, std::nullopt);
  EXPECT_EQ(page->next_page_token, "n");

  EXPECT_TRUE(read_calendar_list_page("{}")->items.empty());
  // Null is refused for "primary" because its field is not optional. The repeated "accessRole"
  // shows that a duplicate fails on an optional key as well as on the required id.
  for (std::string_view bad : {R"({"items": null})", R"({"items": [{"summary": "x"}]})",
                               R"({"items": [{"id": "a", "primary": null}]})",
                               R"({"items": [{"id": "a", "primary": "yes"}]})",
                               R"({"items": [{"id": "a", "accessRole": "r", "accessRole": "w"}]})"})
    EXPECT_FALSE(read_calendar_list_page(bad)) << bad;
}

} // namespace
} // namespace vorma::app::calendar::google
