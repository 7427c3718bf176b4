/*
 * Exercises the Graph readers through their public functions, with small JSON texts written
 * inline. The event tests mostly wrap one event in a page through only_event, while failures go
 * through event_page_error, which reduces a result to its message. The cases pin down what counts
 * as absent, what fails a whole document, and the wording and position of errors, so a change of
 * message text in the reader shows up here. The tests share no state and can run in any order.
 */
#include "app/calendar/microsoft/graph_wire.h"

#include <gtest/gtest.h>

namespace vorma::app::calendar {
namespace {

// The page's one event, read from `{"value":[EVENT]}`.
GraphEventResource only_event(const std::string& event) {
  // The argument is the bare event object; the `value` array around it is added here.
  auto page = read_graph_event_page(R"({"value":[)" + event + "]}");
  EXPECT_TRUE(page) << page.error().message;
  // EXPECT_TRUE records a failure but does not stop, so this returns an empty event instead of
  // touching a page or an element that is not there.
  if (!page || page->value.size() != 1) return {};
  return std::move(page->value.front());
}

// A text that reads without error gives "(read)", which begins like none of the expected messages
// and has no position, so an unexpected success fails the comparison.
std::string event_page_error(const std::string& text) {
  auto page = read_graph_event_page(text);
  return page ? std::string("(read)") : page.error().message;
}

TEST(GraphWireTest, AnEventWithOnlyItsIdHasNothingElse) {
  const GraphEventResource e = only_event(R"({"id":"AAMk="})");
  EXPECT_EQ(e.id, "AAMk=");
  // Joined with ||, so a single field that is wrongly present fails the check.
  EXPECT_FALSE(e.subject || e.start || e.end || e.series_master_id || e.response_status ||
               e.online_meeting || e.online_meeting_url || e.location || e.body || e.organizer);
  EXPECT_FALSE(e.is_all_day || e.is_cancelled || e.is_organizer);
  EXPECT_TRUE(e.attendees.empty());
}

TEST(GraphWireTest, AFullEventReadsEveryField) {
  // Mixes in keys the records do not have, such as `@odata.etag`, `timeZone` and the nested
  // `address` of the location, to show that they do not disturb their neighbours.
  const GraphEventResource e = only_event(R"({
    "@odata.etag": "W/\"x\"", "id": "ev1", "subject": "Weekly \u00e9 sync",
    "start": {"dateTime": "2025-03-01T09:00:00.0000000", "timeZone": "UTC"},
    "end": {"dateTime": "2025-03-01T09:30:00.0000000", "timeZone": "UTC"},
    "isAllDay": false, "isCancelled": false, "isOrganizer": true, "seriesMasterId": "ser",
    "responseStatus": {"response": "organizer", "time": "0001-01-01T00:00:00Z"},
    "onlineMeeting": {"joinUrl": "https://teams.microsoft.com/l/meetup-join/1"},
    "onlineMeetingUrl": null,
    "location": {"displayName": "Room 1", "locationType": "default", "address": {"city": "X"}},
    "body": {"contentType": "text", "content": "Agenda"},
    "organizer": {"emailAddress": {"name": "Ann", "address": "Ann@Example.com"}},
    "attendees": [
      {"type": "required", "status": {"response": "accepted"},
       "emailAddress": {"name": "Bob", "address": "bob@example.com"}},
      {"emailAddress": null}
    ]
  })");
  EXPECT_EQ(e.subject, "Weekly \u00e9 sync");
  ASSERT_TRUE(e.start && e.end);
  EXPECT_EQ(e.start->date_time, "2025-03-01T09:00:00.0000000");
  EXPECT_EQ(e.end->date_time, "2025-03-01T09:30:00.0000000");
  EXPECT_TRUE(e.is_organizer);
  EXPECT_EQ(e.series_master_id, "ser");
  ASSERT_TRUE(e.response_status);
  EXPECT_EQ(e.response_status->response, "organizer");
  ASSERT_TRUE(e.online_meeting);
  EXPECT_EQ(e.online_meeting->join_url, "https://teams.microsoft.com/l/meetup-join/1");
  // The key was in the text with a null value, which must look the same as a missing key.
  EXPECT_FALSE(e.online_meeting_url);
  ASSERT_TRUE(e.location && e.body && e.organizer && e.organizer->email_address);
  EXPECT_EQ(e.location->display_name, "Room 1");
  EXPECT_EQ(e.body->content, "Agenda");
  // The capitals stay: the reader does not normalise addresses.
  EXPECT_EQ(e.organizer->email_address->address, "Ann@Example.com");
  EXPECT_EQ(e.organizer->email_address->name, "Ann");
  // The second attendee holds only a null, yet it still counts as an element of the list.
  ASSERT_EQ(e.attendees.size(), 2u);
  ASSERT_TRUE(e.attendees[0].status && e.attendees[0].email_address);
  EXPECT_EQ(e.attendees[0].status->response, "accepted");
  EXPECT_EQ(e.attendees[0].email_address->address, "bob@example.com");
  EXPECT_FALSE(e.attendees[1].email_address || e.attendees[1].status);
}

// An object that opens makes its optional present even without keys, while null leaves it absent;
// callers therefore have to check both levels before using a date.
TEST(GraphWireTest, EmptyNestedObjectsArePresentWithoutTheirFields) {
  const GraphEventResource e = only_event(R"({"id":"a","start":{},"location":{},"body":null})");
  ASSERT_TRUE(e.start);
  EXPECT_FALSE(e.start->date_time);
  ASSERT_TRUE(e.location);
  EXPECT_FALSE(e.location->display_name);
  EXPECT_FALSE(e.body);
}

TEST(GraphWireTest, PagesWithoutItemsAndTheirLinks) {
  // A page has no required key, so `{}` reads like an empty list. The last text adds whitespace
  // around and inside the object.
  for (const char* text : {R"({"value":[]})", "{}", " \n{ } \t"}) {
    auto page = read_graph_event_page(text);
    ASSERT_TRUE(page) << text << ": " << page.error().message;
    EXPECT_TRUE(page->value.empty());
    EXPECT_FALSE(page->next_link);
  }
  auto linked = read_graph_event_page(
      R"({"@odata.context":"x","value":[{"id":"1"},{"id":"2"}],"@odata.nextLink":"https://n/2"})");
  ASSERT_TRUE(linked);
  ASSERT_EQ(linked->value.size(), 2u);
  EXPECT_EQ(linked->value[1].id, "2");
  EXPECT_EQ(linked->next_link, "https://n/2");
  auto no_link = read_graph_event_page(R"({"value":[],"@odata.nextLink":null})");
  ASSERT_TRUE(no_link);
  EXPECT_FALSE(no_link->next_link);
}

TEST(GraphWireTest, SkippedKeysMayHoldAnyWellFormedValue) {
  // The `id` inside `extra` arrives at skip depth 1 and is ignored. Were it counted, the real `id`
  // would be refused as a duplicate. The arrays under `b` take the depth to 5 before it returns to
  // 0, and the numeric `id` under `more` raises no type error.
  const GraphEventResource e = only_event(
      R"({"extra":{"a":[1,{"b":[[]]},null,true,"s"],"id":"not this"},"id":"kept","more":[{"id":5}],
          "start":{"timeZone":{"deep":[1,2]},"dateTime":"2025-03-01T09:00:00"}})");
  EXPECT_EQ(e.id, "kept");
  ASSERT_TRUE(e.start);
  EXPECT_EQ(e.start->date_time, "2025-03-01T09:00:00");
}

TEST(GraphWireTest, BrokenPagesFailWhole) {
  // Only the start of each message is given, since a position follows it and the parser words the
  // rest of a syntax error.
  struct Case {
    const char* text;
    const char* error_starts;
  };
  // Covers wrong types at the root, in lists and in nested records, then missing and repeated
  // keys, and last the syntax errors. The text with `"extra":[1,}` shows that a skipped value must
  // still be well-formed JSON, and the one ending in ` x` that nothing may follow the page.
  const Case cases[] = {
      {R"({"value":null})", "invalid type: null, expected a sequence"},
      {R"({"value":{}})", "invalid type: map, expected a sequence"},
      {R"({"value":[{"subject":"x"}]})", "missing field `id`"},
      {R"({"value":[{"id":null}]})", "invalid type: null, expected a string"},
      {R"({"value":[{"id":7}]})", "invalid type: integer `7`, expected a string"},
      {R"({"value":[{"id":"a","isAllDay":null}]})", "invalid type: null, expected a boolean"},
      {R"({"value":[{"id":"a","isCancelled":"true"}]})",
       "invalid type: string, expected a boolean"},
      {R"({"value":[{"id":"a","attendees":null}]})", "invalid type: null, expected a sequence"},
      {R"({"value":[{"id":"a","subject":"x","subject":"y"}]})", "duplicate field `subject`"},
      {R"({"value":[],"value":[]})", "duplicate field `value`"},
      {R"({"@odata.nextLink":"a","@odata.nextLink":"b"})", "duplicate field `@odata.nextLink`"},
      {R"({"value":[{"id":"a","location":"Room"}]})",
       "invalid type: string, expected struct Location"},
      {R"({"value":[{"id":"a","start":[]}]})",
       "invalid type: sequence, expected struct DateTimeTimeZone"},
      {R"({"value":[{"id":"a","attendees":[{"status":{"response":1}}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"value":[{"id":"a","attendees":["x"]}]})",
       "invalid type: string, expected struct Attendee"},
      {R"({"value":[{"id":"a","organizer":{"emailAddress":{"address":"a","address":"b"}}}]})",
       "duplicate field `address`"},
      {R"({"value":[5]})", "invalid type: integer `5`, expected struct EventResource"},
      {R"([])", "invalid type: sequence, expected struct GraphPage"},
      {R"({"value":[]} x)", "syntax error"},
      {R"({"value":[{"id":"a","extra":[1,}]})", "syntax error"},
      {"", "syntax error"},
  };
  for (const Case& c : cases) {
    const std::string error = event_page_error(c.text);
    EXPECT_TRUE(error.starts_with(c.error_starts)) << c.text << " gave: " << error;
    // Type, key and syntax errors alike must end with a position, though they get it by different
    // routes in the reader.
    EXPECT_NE(error.find(" at line "), std::string::npos) << error;
  }
}

TEST(GraphWireTest, ErrorsSayWhereReadingStopped) {
  // An ordinary literal, so each \n is a real line break and the offending null stands on the
  // third line. The column is left open on purpose of the check, which needs only the line.
  const std::string error = event_page_error("{\"value\":[\n{\"id\":\"a\",\n\"isAllDay\":null}]}");
  EXPECT_NE(error.find("at line 3 column"), std::string::npos) << error;
}

TEST(GraphWireTest, SyntaxErrorsDoNotQuoteTheBody) {
  // The subject's closing quote is missing, so the parser fails with this very text as the last
  // thing it read. The message must have that part cut off, because it may be passed on while
  // event content should not be.
  const std::string error = event_page_error(R"({"value":[{"id":"a","subject":"secret agenda)");
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

TEST(GraphWireTest, CalendarPagesAndTheDefaultCalendar) {
  auto page = read_graph_calendar_page(R"({"value":[
      {"id":"c1","name":"Calendar","isDefaultCalendar":true,"canEdit":true,
       "owner":{"name":"Ann","address":"ann@example.com"}},
      {"id":"c2"}]})");
  ASSERT_TRUE(page) << page.error().message;
  ASSERT_EQ(page->value.size(), 2u);
  EXPECT_EQ(page->value[0].name, "Calendar");
  EXPECT_TRUE(page->value[0].is_default_calendar);
  ASSERT_TRUE(page->value[0].owner);
  EXPECT_EQ(page->value[0].owner->address, "ann@example.com");
  EXPECT_FALSE(page->value[1].is_default_calendar || page->value[1].name || page->value[1].owner);

  // 18 is the length of "missing field `id`", so the position after it is left out of the
  // comparison.
  EXPECT_EQ(read_graph_calendar_page(R"({"value":[{"name":"x"}]})").error().message.substr(0, 18),
            "missing field `id`");
  EXPECT_FALSE(read_graph_calendar_page(R"({"value":[{"id":"x","isDefaultCalendar":null}]})"));

  auto owner =
      read_graph_default_calendar(R"({"@odata.context":"c","owner":{"address":" A@B.c "}})");
  ASSERT_TRUE(owner && owner->owner);
  // Spaces and capitals come through unchanged; trimming or folding the address is left to the
  // caller.
  EXPECT_EQ(owner->owner->address, " A@B.c ");
  auto no_owner = read_graph_default_calendar(R"({"owner":null})");
  ASSERT_TRUE(no_owner);
  EXPECT_FALSE(no_owner->owner);
  // A plain string where an object is expected fails the document instead of being taken as the
  // address.
  EXPECT_FALSE(read_graph_default_calendar(R"({"owner":"a@b.c"})"));
}

TEST(GraphWireTest, ErrorCodesComeOnlyFromWellFormedErrorBodies) {
  EXPECT_EQ(graph_error_code(R"({"error":{"code":"MailboxNotEnabledForRESTAPI","message":"m"}})"),
            "MailboxNotEnabledForRESTAPI");
  EXPECT_EQ(graph_error_code(R"({"error":{"message":"m"}})"), std::nullopt);
  EXPECT_EQ(graph_error_code(R"({"error":{"code":null}})"), std::nullopt);
  // A `code` at the top level is not enough: without `error` the document is refused, and the
  // result is none.
  EXPECT_EQ(graph_error_code(R"({"code":"MailboxNotEnabledForRESTAPI"})"), std::nullopt);
  // The first value is not kept either, as a repeated key fails the whole body.
  EXPECT_EQ(graph_error_code(R"({"error":{"code":"A","code":"B"}})"), std::nullopt);
  EXPECT_EQ(graph_error_code("<html>Forbidden</html>"), std::nullopt);
  EXPECT_EQ(graph_error_code(""), std::nullopt);
}

TEST(GraphWireTest, ResponseWordsMapExactly) {
  // "Accepted" with a capital and the shortened "tentative" are near misses that must stay
  // Unknown, as must the absent value.
  const std::pair<std::optional<std::string>, AttendeeResponse> cases[] = {
      {"accepted", AttendeeResponse::Accepted},
      {"organizer", AttendeeResponse::Accepted},
      {"declined", AttendeeResponse::Declined},
      {"tentativelyAccepted", AttendeeResponse::Tentative},
      {"notResponded", AttendeeResponse::Pending},
      {"none", AttendeeResponse::Unknown},
      {"Accepted", AttendeeResponse::Unknown},
      {"tentative", AttendeeResponse::Unknown},
      {std::nullopt, AttendeeResponse::Unknown},
  };
  for (const auto& [word, answer] : cases)
    EXPECT_EQ(parse_graph_response(word), answer) << word.value_or("(none)");
}

} // namespace
} // namespace vorma::app::calendar
