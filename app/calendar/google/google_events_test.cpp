/*
 * Feeds JSON text through the real page reader and then the mapper, so the wire field names are
 * covered together with the mapping. Most events are built by timed, which supplies an id, a start
 * and an end, with each test adding the members it is about. mapped wraps the items in a page and
 * returns the resulting events. The cases cover filtering, the choice of join link, the
 * organiser's place among the attendees, and the text fields.
 */
#include "app/calendar/google/google_events.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

constexpr double kStart = 1741080600.0; // 2025-03-04T09:30:00Z

// The events mapped from a page whose items are `items_json`.
std::vector<CalendarEvent> mapped(std::string_view items_json) {
  // items_json must be a whole JSON array, brackets included, because it is placed directly after
  // the key.
  const auto page = google::read_events_page("{\"items\": " + std::string(items_json) + "}");
  EXPECT_TRUE(page) << page.error().message;
  std::vector<CalendarEvent> out;
  // An unreadable page leaves the list empty, so the caller's size check stops the test before it
  // indexes an event.
  if (page) map_google_event(page->items, out);
  return out;
}

// One timed event with `extra` members added.
std::string timed(std::string_view id, std::string_view extra = "") {
  // The start ends in "Z" and the end has a fraction and a numeric offset, so both spellings of
  // UTC pass through the time parser in each test. `extra` is raw JSON members without braces or a
  // leading comma.
  std::string event = "{\"id\": \"" + std::string(id) +
                      "\", \"start\": {\"dateTime\": \"2025-03-04T09:30:00Z\"}, "
                      "\"end\": {\"dateTime\": \"2025-03-04T10:00:00.250+00:00\"}";
  if (!extra.empty()) event += ", " + std::string(extra);
  return event + "}";
}

TEST(GoogleEventsTest, OnlyTimedEventsThatAreNotCancelledAreMapped) {
  // Six items go in and two come out: "gone" is cancelled, "all-day" has only dates, "no-end"
  // lacks its end and "bad-time" has a start that does not parse. A tentative event is not a
  // cancelled one and stays.
  const auto events = mapped("[" + timed("keep") + "," + timed("gone", R"("status": "cancelled")") +
                             "," + timed("tentative", R"("status": "tentative")") + "," +
                             R"({"id": "all-day", "start": {"date": "2025-03-04"},
                                 "end": {"date": "2025-03-05"}},
                                {"id": "no-end", "start": {"dateTime": "2025-03-04T09:30:00Z"}},
                                {"id": "bad-time", "start": {"dateTime": "tomorrow"},
                                 "end": {"dateTime": "2025-03-04T10:00:00Z"}}])");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, "keep");
  EXPECT_EQ(events[1].id, "tentative");
  EXPECT_DOUBLE_EQ(events[0].start, kStart);
  // From 09:30:00 to 10:00:00.250 is 1800.25 seconds, so the fraction must survive.
  EXPECT_DOUBLE_EQ(events[0].end, kStart + 1800.25);
  // The remaining checks pin the defaults of an event with nothing but id and times: the title is
  // empty text, the other text fields are nullopt.
  EXPECT_EQ(events[0].title, "");
  EXPECT_EQ(events[0].meeting_url, std::nullopt);
  EXPECT_EQ(events[0].conferencing_providers, std::nullopt);
  EXPECT_EQ(events[0].description, std::nullopt);
  EXPECT_TRUE(events[0].attendees.empty());
}

TEST(GoogleEventsTest, TheJoinLinkComesFromTheEventsOwnFieldsFirst) {
  // Link and services are expected separately because the link is a single choice while the
  // services are gathered from every place.
  struct Case {
    std::string_view name;
    std::string_view extra;
    std::optional<std::string> url;
    std::optional<std::string> providers;
  };
  // In the third case the first video entry has no address, so the link falls through to the
  // location's Teams address, yet Zoom from the second entry still appears among the services. In
  // the Slack case the later Jitsi link beats the huddle that precedes it in the text.
  const Case cases[] = {
      {"hangout link wins",
       R"("hangoutLink": "https://meet.google.com/abc",
          "conferenceData": {"entryPoints": [{"entryPointType": "video",
                                              "uri": "https://acme.zoom.us/j/1"}]})",
       "https://meet.google.com/abc", "meet,zoom"},
      {"empty hangout link gives way to the video entry point",
       R"("hangoutLink": "",
          "conferenceData": {"entryPoints": [
             {"entryPointType": "phone", "uri": "tel:+1-555"},
             {"entryPointType": "video", "uri": "https://acme.zoom.us/j/2"}]})",
       "https://acme.zoom.us/j/2", "zoom"},
      {"only the first video entry point counts",
       R"("conferenceData": {"entryPoints": [
             {"entryPointType": "video"},
             {"entryPointType": "video", "uri": "https://acme.zoom.us/j/3"}]},
          "location": "https://teams.microsoft.com/l/meetup-join/x")",
       "https://teams.microsoft.com/l/meetup-join/x", "teams,zoom"},
      {"a link in the description before one in the location",
       R"("description": "<a href=\"https://acme.webex.com/m/1\">Join</a>",
          "location": "https://whereby.com/room")",
       "https://acme.webex.com/m/1", "webex,whereby"},
      {"a Slack huddle only when nothing else is found",
       R"("description": "https://app.slack.com/huddle/T1/C2 then https://meet.jit.si/room")",
       "https://meet.jit.si/room", "jitsi,slack"},
      {"the hangout link is used even when no service is recognised",
       R"("hangoutLink": "https://example.com/x", "location": "Room 4")", "https://example.com/x",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto events = mapped("[" + timed("e", c.extra) + "]");
    // Stops before events[0] is read if the event was dropped; the case name tells which row
    // failed.
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].meeting_url, c.url) << c.name;
    EXPECT_EQ(events[0].conferencing_providers, c.providers) << c.name;
  }
}

TEST(GoogleEventsTest, AttendeesKeepTheirOrderAndTheOrganiserJoinsOnce) {
  const auto events = mapped("[" + timed("e", R"(
    "attendees": [
      {"email": " Ann@X.com ", "displayName": "Ann", "responseStatus": "accepted", "self": true},
      {"email": "bob@x.com", "responseStatus": "declined", "organizer": true},
      {"email": "cy@x.com", "responseStatus": "tentative"},
      {"email": "dee@x.com", "responseStatus": "needsAction"},
      {"displayName": "No Mail", "responseStatus": "maybe", "organizer": true},
      {"email": "eve@x.com"}],
    "organizer": {"email": "ANN@x.com", "displayName": "Ann O", "self": true})") +
                             "]");
  ASSERT_EQ(events.size(), 1u);
  const auto& people = events[0].attendees;
  ASSERT_EQ(people.size(), 6u); // the organiser is attendee 0, not added again
  // The values stand for address, name, organiser, self and response, in that order. The name is
  // the attendee's "Ann", not the organiser's "Ann O".
  EXPECT_EQ(people[0],
            (CalendarAttendee{"ann@x.com", "Ann", true, true, AttendeeResponse::Accepted}));
  // With both addresses known the organiser is decided by address, not by the flag.
  EXPECT_EQ(people[1], (CalendarAttendee{"bob@x.com", std::nullopt, false, false,
                                         AttendeeResponse::Declined}));
  EXPECT_EQ(people[2].response_status, AttendeeResponse::Tentative);
  EXPECT_EQ(people[3].response_status, AttendeeResponse::Pending);
  // Without an address the attendee's own flag decides.
  EXPECT_EQ(people[4],
            (CalendarAttendee{std::nullopt, "No Mail", true, false, AttendeeResponse::Unknown}));
  // Eve has no status at all, which maps to the same value as the unlisted "maybe" above.
  EXPECT_EQ(people[5].response_status, AttendeeResponse::Unknown);
}

TEST(GoogleEventsTest, AnOrganiserWhoIsNotListedIsAdded) {
  // Three events: an organiser whose address no attendee has, one without any address, and one in
  // an event without attendees.
  const auto events = mapped("[" + timed("listed-elsewhere", R"("attendees": [{"email": "a@x.com"}],
                          "organizer": {"email": "Boss@X.com", "displayName": "Boss"})") +
                             "," + timed("no-mail", R"("attendees": [{"email": "a@x.com"}],
                          "organizer": {"displayName": "Group", "self": true})") +
                             "," + timed("alone", R"("organizer": {"email": "solo@x.com"})") + "]");
  ASSERT_EQ(events.size(), 3u);
  ASSERT_EQ(events[0].attendees.size(), 2u);
  // The added organiser comes last, with a lower-cased address and a response of Accepted that the
  // JSON does not contain.
  EXPECT_EQ(events[0].attendees[1],
            (CalendarAttendee{"boss@x.com", "Boss", true, false, AttendeeResponse::Accepted}));
  ASSERT_EQ(events[1].attendees.size(), 2u);
  // The self flag is taken over from the organiser's own entry.
  EXPECT_EQ(events[1].attendees[1],
            (CalendarAttendee{std::nullopt, "Group", true, true, AttendeeResponse::Accepted}));
  // With no attendees given, the organiser alone makes up the list.
  ASSERT_EQ(events[2].attendees.size(), 1u);
  EXPECT_EQ(events[2].attendees[0].email, "solo@x.com");
}

TEST(GoogleEventsTest, TitleSeriesAndDescriptionAreCarried) {
  // The string is raw, so the \r\n and \" in it are JSON escapes that the page reader decodes, not
  // C++ ones.
  const auto events = mapped("[" + timed("e", R"(
    "summary": "Planning", "recurringEventId": "series-1",
    "description": "<p>Agenda:</p><ul><li>Budget</li><li>Hiring</li></ul>\r\n<br><br><br>See <a href=\"https://docs.example/p\">the doc</a>&nbsp;&amp; more")") +
                             "," + timed("blank", R"("description": "<p> </p><br>")") + "]");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].title, "Planning");
  EXPECT_EQ(events[0].recurring_series_id, "series-1");
  // List items become "- " lines, the three breaks shrink to a single blank line, and the link
  // keeps its address in parentheses after its text. The two entities are decoded to a space and
  // "&".
  EXPECT_EQ(events[0].description,
            "Agenda:\n- Budget\n- Hiring\n\nSee the doc (https://docs.example/p) & more");
  // Markup that leaves only white space counts as no description.
  EXPECT_EQ(events[1].description, std::nullopt);
}

} // namespace
} // namespace vorma::app::calendar
