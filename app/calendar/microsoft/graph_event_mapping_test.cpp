/*
 * Runs the event mapping on records built in memory and compares the resulting events. The tests
 * start from timed_event, a minimal event that maps successfully, and change the fields under
 * study, so a difference in the result comes from those fields. They cover the skipped events, the
 * plain fields, the choice of link and services, and the rules that add or mark the organiser and
 * the connected user.
 */
#include "app/calendar/microsoft/graph_event_mapping.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

// Midnight of that day is 1740787200, plus 9 * 3600 = 32400 seconds.
constexpr double kMarch1At9 = 1740819600.0; // 2025-03-01T09:00:00Z
const std::string kTeams = "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x";
const std::string kZoom = "https://acme.zoom.us/j/123";
const std::string kHuddle = "https://app.slack.com/huddle/T1/C2";
const std::string kMeet = "https://meet.google.com/abc-defg-hij";

// A timed event from 09:00 to 09:30 on 1 March 2025.
GraphEventResource timed_event() {
  GraphEventResource e;
  e.id = "ev";
  // Written with seven fraction digits and no offset; an offset would make the mapping skip the
  // event.
  e.start = GraphDateTime{"2025-03-01T09:00:00.0000000"};
  e.end = GraphDateTime{"2025-03-01T09:30:00.0000000"};
  return e;
}

// Without a response the status record itself stays absent, which is a different input from a
// status holding an empty answer.
GraphAttendee invitee(std::string address, std::optional<std::string> response = std::nullopt,
                      std::optional<std::string> name = std::nullopt) {
  GraphAttendee a;
  a.email_address = GraphEmailAddress{std::move(address), std::move(name)};
  if (response) a.status = GraphResponseStatus{std::move(response)};
  return a;
}

GraphRecipient recipient(std::string address, std::optional<std::string> name = std::nullopt) {
  return GraphRecipient{GraphEmailAddress{std::move(address), std::move(name)}};
}

// A mapping that gives nothing is recorded as a failure and replaced by a blank event, so the
// caller can go on comparing. EXPECT_TRUE is used because the ASSERT macros cannot return from a
// function with a result.
CalendarEvent mapped(const GraphEventResource& e,
                     const std::optional<std::string>& account = std::nullopt) {
  auto event = map_graph_event(e, account);
  EXPECT_TRUE(event);
  return event.value_or(CalendarEvent{});
}

TEST(GraphEventMappingTest, SkippedEvents) {
  struct Case {
    const char* why;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(GraphEventResource&);
  };
  const Case cases[] = {
      {"cancelled", [](GraphEventResource& e) { e.is_cancelled = true; }},
      {"all day", [](GraphEventResource& e) { e.is_all_day = true; }},
      {"no start", [](GraphEventResource& e) { e.start.reset(); }},
      {"start without a date-time", [](GraphEventResource& e) { e.start = GraphDateTime{}; }},
      {"end with an offset",
       [](GraphEventResource& e) { e.end = GraphDateTime{"2025-03-01T09:30:00Z"}; }},
      {"bare date", [](GraphEventResource& e) { e.start = GraphDateTime{"2025-03-01"}; }},
  };
  for (const Case& c : cases) {
    // A fresh event for each case keeps one change from hiding the effect of the next.
    GraphEventResource e = timed_event();
    c.change(e);
    EXPECT_EQ(map_graph_event(e, std::nullopt), std::nullopt) << c.why;
  }
}

TEST(GraphEventMappingTest, PlainFieldsCarryOver) {
  GraphEventResource e = timed_event();
  // The seventh digit is cut off, not rounded: .1234567 becomes .123456, where rounding would give
  // .123457.
  e.start = GraphDateTime{"2025-03-01T09:00:00.1234567"};
  e.series_master_id = "series";
  e.body = GraphItemBody{"\r\n  Agenda\r\nitem  \n"};
  const CalendarEvent event = mapped(e);
  EXPECT_EQ(event.id, "ev");
  EXPECT_EQ(event.title, "");
  EXPECT_EQ(event.start, kMarch1At9 + 0.123456);
  // The half hour is 1800 seconds. The end has no fraction, so the fraction of the start does not
  // carry into it.
  EXPECT_EQ(event.end, kMarch1At9 + 1800);
  EXPECT_EQ(event.recurring_series_id, "series");
  // The outer white space goes and the inner "\r\n" becomes "\n".
  EXPECT_EQ(event.description, "Agenda\nitem");
  EXPECT_EQ(event.meeting_url, std::nullopt);
  EXPECT_EQ(event.conferencing_providers, std::nullopt);
  EXPECT_TRUE(event.attendees.empty());

  e.subject = "Review";
  e.body = GraphItemBody{" \n "};
  EXPECT_EQ(mapped(e).title, "Review");
  // A body of white space alone counts as no description, unlike a missing subject, which gives an
  // empty title.
  EXPECT_EQ(mapped(e).description, std::nullopt);
}

// Each row checks two results that follow different rules: meeting_url is one chosen link, while
// providers names the services found in the fields, joined in alphabetical order. With Zoom in the
// location and Meet in the body, the link is Zoom's but the text reads "meet,zoom".
TEST(GraphEventMappingTest, JoinLinksAndConferencingServices) {
  struct Case {
    const char* what;
    std::optional<std::string> join_url;
    std::optional<std::string> online_meeting_url;
    std::string location;
    std::string body;
    std::optional<std::string> meeting_url;
    std::optional<std::string> providers;
  };
  // A huddle is chosen when it stands alone but gives way to a Zoom link after it in the same
  // body. An empty join link blocks the older address field but not the search through the body,
  // and an unrecognised one is passed over in the same way.
  const Case cases[] = {
      {"teams join link over a zoom body", kTeams, std::nullopt, "", "Dial " + kZoom, kTeams,
       "teams,zoom"},
      {"a huddle alone", std::nullopt, std::nullopt, "", "Huddle: " + kHuddle, kHuddle, "slack"},
      {"a huddle before zoom", std::nullopt, std::nullopt, "", kHuddle + " or " + kZoom, kZoom,
       "slack,zoom"},
      {"an empty join link does not fall back", "", kMeet, "", "", std::nullopt, "meet"},
      {"an empty join link, then the body", "", kMeet, "", kZoom, kZoom, "meet,zoom"},
      {"the older address field", std::nullopt, kMeet, "", "", kMeet, "meet"},
      {"the location before the body", std::nullopt, std::nullopt, kZoom, kMeet, kZoom,
       "meet,zoom"},
      {"an unknown join link", "https://example.com/x", std::nullopt, "", kZoom, kZoom, "zoom"},
      {"nothing recognised", std::nullopt, std::nullopt, "Room 4", "https://example.com",
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    GraphEventResource e = timed_event();
    // An absent join_url leaves the whole online_meeting out, while an empty one creates the
    // record with an empty link; the rows depend on that difference.
    if (c.join_url) e.online_meeting = GraphOnlineMeeting{c.join_url};
    e.online_meeting_url = c.online_meeting_url;
    if (!c.location.empty()) e.location = GraphLocation{c.location};
    if (!c.body.empty()) e.body = GraphItemBody{c.body};
    const CalendarEvent event = mapped(e);
    EXPECT_EQ(event.meeting_url, c.meeting_url) << c.what;
    EXPECT_EQ(event.conferencing_providers, c.providers) << c.what;
  }
}

// Looks at the list before it is joined: two different Teams addresses give "teams" twice,
// followed by the location's Zoom and then the body's Meet and Slack in the order of the text.
TEST(GraphEventMappingTest, ConferencingIdsComeInFieldOrderWithRepeats) {
  GraphEventResource e = timed_event();
  e.online_meeting = GraphOnlineMeeting{kTeams};
  e.online_meeting_url = "https://teams.live.com/meet/1";
  e.location = GraphLocation{kZoom};
  e.body = GraphItemBody{kMeet + " " + kHuddle};
  const auto ids = graph_conferencing_providers(e);
  EXPECT_EQ(ids, (std::vector<std::string_view>{"teams", "teams", "zoom", "meet", "slack"}));
}

TEST(GraphEventMappingTest, AnUnlistedOrganiserIsAppendedNormalised) {
  GraphEventResource e = timed_event();
  e.organizer = recipient("Ann.Lee@Example.COM ", "Ann");
  e.attendees = {invitee("bob@example.com", "declined", "Bob")};
  const CalendarEvent event = mapped(e);
  ASSERT_EQ(event.attendees.size(), 2u);
  // The values stand for email, name, organiser flag, user flag and answer, in that order.
  EXPECT_EQ(event.attendees[0],
            (CalendarAttendee{"bob@example.com", "Bob", false, false, AttendeeResponse::Declined}));
  EXPECT_EQ(event.attendees[1], (CalendarAttendee{"ann.lee@example.com", "Ann", true, false,
                                                  AttendeeResponse::Accepted}));
}

// The listed address matches only after trimming and lower-casing, so no second entry appears and
// the tentative answer is not replaced by the default Accepted.
TEST(GraphEventMappingTest, AListedOrganiserKeepsTheListedAnswer) {
  GraphEventResource e = timed_event();
  e.organizer = recipient("ann@example.com");
  e.attendees = {invitee(" ANN@example.com", "tentativelyAccepted"), GraphAttendee{}};
  const CalendarEvent event = mapped(e);
  ASSERT_EQ(event.attendees.size(), 2u);
  EXPECT_EQ(event.attendees[0], (CalendarAttendee{"ann@example.com", std::nullopt, true, false,
                                                  AttendeeResponse::Tentative}));
  // An invitee with no data is kept as a blank entry; having no address, it is not taken for the
  // organiser.
  EXPECT_EQ(event.attendees[1], (CalendarAttendee{}));
}

// The address record decides, not the address: an empty recipient adds nobody, while a record with
// just the name "Room" adds an organiser without an email.
TEST(GraphEventMappingTest, AnOrganiserWithoutAddressRecordAddsNobody) {
  GraphEventResource e = timed_event();
  e.organizer = GraphRecipient{};
  EXPECT_TRUE(mapped(e).attendees.empty());
  e.organizer = GraphRecipient{GraphEmailAddress{std::nullopt, "Room"}};
  const CalendarEvent event = mapped(e);
  ASSERT_EQ(event.attendees.size(), 1u);
  EXPECT_EQ(event.attendees[0],
            (CalendarAttendee{std::nullopt, "Room", true, false, AttendeeResponse::Accepted}));
}

// The list says "none" for the user, but the event's own response_status says "accepted" and wins.
// Bob's answer is untouched by it.
TEST(GraphEventMappingTest, TheUserIsFoundByAddressAndTakesTheirOwnAnswer) {
  GraphEventResource e = timed_event();
  e.response_status = GraphResponseStatus{"accepted"};
  e.attendees = {invitee("bob@example.com", "notResponded"), invitee("Me@Example.com ", "none")};
  const CalendarEvent event = mapped(e, "me@example.com");
  ASSERT_EQ(event.attendees.size(), 2u);
  EXPECT_FALSE(event.attendees[0].is_self);
  EXPECT_EQ(event.attendees[0].response_status, AttendeeResponse::Pending);
  EXPECT_TRUE(event.attendees[1].is_self);
  EXPECT_EQ(event.attendees[1].response_status, AttendeeResponse::Accepted);
}

// The account address is not in the list, so the search by address fails and the organiser's entry
// is marked instead. The size of 2 shows that no extra entry was added for the user.
TEST(GraphEventMappingTest, AnOrganisingUserIsTheOrganiserEntry) {
  GraphEventResource e = timed_event();
  e.is_organizer = true;
  e.response_status = GraphResponseStatus{"organizer"};
  e.organizer = recipient("alias@example.com");
  e.attendees = {invitee("alias@example.com", "none"), invitee("bob@example.com")};
  const CalendarEvent event = mapped(e, "me@example.com");
  ASSERT_EQ(event.attendees.size(), 2u);
  EXPECT_TRUE(event.attendees[0].is_self);
  EXPECT_TRUE(event.attendees[0].is_organiser);
  // The answer "organizer" is read as Accepted and replaces the listed "none".
  EXPECT_EQ(event.attendees[0].response_status, AttendeeResponse::Accepted);
  EXPECT_FALSE(event.attendees[1].is_self);
}

TEST(GraphEventMappingTest, AnUnlistedUserIsAppended) {
  GraphEventResource e = timed_event();
  e.attendees = {invitee("bob@example.com")};
  const CalendarEvent unknown = mapped(e, "me@example.com");
  ASSERT_EQ(unknown.attendees.size(), 2u);
  // The event holds no answer of the user's own here, so the added entry is Unknown.
  EXPECT_EQ(unknown.attendees[1], (CalendarAttendee{"me@example.com", std::nullopt, false, true,
                                                    AttendeeResponse::Unknown}));

  e.response_status = GraphResponseStatus{"declined"};
  e.is_organizer = true; // organises, but no organiser is listed
  // With no organiser entry to mark, the search falls through to the added entry, which then
  // carries the organiser flag itself.
  const CalendarEvent declined = mapped(e, "me@example.com");
  ASSERT_EQ(declined.attendees.size(), 2u);
  EXPECT_EQ(declined.attendees[1], (CalendarAttendee{"me@example.com", std::nullopt, true, true,
                                                     AttendeeResponse::Declined}));
}

// The event's own "accepted" has no entry to go to and is dropped; Bob must not receive it.
TEST(GraphEventMappingTest, WithoutAnAccountAddressNobodyIsTheUser) {
  GraphEventResource e = timed_event();
  e.response_status = GraphResponseStatus{"accepted"};
  e.attendees = {invitee("bob@example.com", "declined")};
  const CalendarEvent event = mapped(e);
  ASSERT_EQ(event.attendees.size(), 1u);
  EXPECT_FALSE(event.attendees[0].is_self);
  EXPECT_EQ(event.attendees[0].response_status, AttendeeResponse::Declined);
}

TEST(GraphEventMappingTest, AddressesAreTrimmedAndLowerCased) {
  // The leading no-break space is trimmed too, so the trimming goes beyond ASCII.
  EXPECT_EQ(normalize_email(std::string(" \u00a0Ann@EXAMPLE.com\t")), "ann@example.com");
  // Lower-casing does not go beyond ASCII: "JÖRG" becomes "jÖrg", with the "Ö" still upper case.
  EXPECT_EQ(normalize_email(std::string("J\u00d6RG@example.com")), "j\u00d6rg@example.com");
  EXPECT_EQ(normalize_email(std::string("  ")), std::nullopt);
  EXPECT_EQ(normalize_email(std::nullopt), std::nullopt);
}

} // namespace
} // namespace vorma::app::calendar
