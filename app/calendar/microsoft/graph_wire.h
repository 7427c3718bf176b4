// The Microsoft Graph documents the calendar client reads: pages of events
// and of calendars, the default calendar's owner and the code of an error
// body. Each is read in one pass straight from the body text into these
// records; keys outside the records are skipped, a repeated key or a value
// of the wrong JSON type fails the whole document.
//
//   auto page = read_graph_event_page(response.body);
//   if (!page) return parse_failure(page.error());
//   for (GraphEventResource& event : page->value) ...
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/provider.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

struct GraphEmailAddress {
  std::optional<std::string> address;
  std::optional<std::string> name;
};

// Only the date-time text; the service is asked for UTC.
struct GraphDateTime {
  std::optional<std::string> date_time;
};

struct GraphResponseStatus {
  std::optional<std::string> response;
};

struct GraphOnlineMeeting {
  std::optional<std::string> join_url;
};

struct GraphLocation {
  std::optional<std::string> display_name;
};

// Only the content; the service is asked for plain-text bodies.
struct GraphItemBody {
  std::optional<std::string> content;
};

struct GraphRecipient {
  std::optional<GraphEmailAddress> email_address;
};

struct GraphAttendee {
  std::optional<GraphEmailAddress> email_address;
  std::optional<GraphResponseStatus> status;
};

// One item of a calendarView page; only `id` is required.
struct GraphEventResource {
  std::string id;
  std::optional<std::string> subject;
  std::optional<GraphDateTime> start;
  std::optional<GraphDateTime> end;
  bool is_all_day = false;
  bool is_cancelled = false;
  bool is_organizer = false;
  std::optional<std::string> series_master_id;
  std::optional<GraphResponseStatus> response_status;
  std::optional<GraphOnlineMeeting> online_meeting;
  std::optional<std::string> online_meeting_url;
  std::optional<GraphLocation> location;
  std::optional<GraphItemBody> body;
  std::optional<GraphRecipient> organizer;
  std::vector<GraphAttendee> attendees;
};

// One item of a calendar-list page.
struct GraphCalendarResource {
  std::string id;
  std::optional<std::string> name;
  bool is_default_calendar = false;
  std::optional<GraphEmailAddress> owner;
};

// The answer to "/me/calendar?$select=owner".
struct GraphDefaultCalendar {
  std::optional<GraphEmailAddress> owner;
};

template <class Item> struct GraphPage {
  std::vector<Item> value;
  std::optional<std::string> next_link; // "@odata.nextLink"
};

// The page, or the reader's message: "missing field `id`", "duplicate field
// `subject`", "invalid type: null, expected a boolean", a syntax error, each
// followed by " at line {} column {}".
Result<GraphPage<GraphEventResource>> read_graph_event_page(std::string_view text);
Result<GraphPage<GraphCalendarResource>> read_graph_calendar_page(std::string_view text);
Result<GraphDefaultCalendar> read_graph_default_calendar(std::string_view text);

// The `code` of a Graph error body {"error": {"code": ...}}; none when the
// body is not such a document or names no code.
std::optional<std::string> graph_error_code(std::string_view body);

// A Graph response word as an attendee's answer, compared exactly:
// "accepted" and "organizer" accepted, "declined", "tentativelyAccepted"
// tentative, "notResponded" pending; anything else, or nothing, unknown.
AttendeeResponse parse_graph_response(const std::optional<std::string>& response);

} // namespace vorma::app::calendar
