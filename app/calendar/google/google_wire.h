// The JSON pages Google Calendar v3 answers the two list requests with, read
// in one pass straight into these records: keys are matched exactly, unknown
// keys are skipped, a key given twice or a value of the wrong type fails the
// whole page, and an optional value may be null.
//
//   auto page = google::read_events_page(response.body);
//   if (!page) return parse_error();            // page.error().message says where
//   map_google_event(page->items, events);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"

namespace vorma::app::calendar::google {

// A start or an end: `date_time` for a timed event, `date` for an all-day one.
struct EventDateTime {
  std::optional<std::string> date;
  std::optional<std::string> date_time;
  std::optional<std::string> time_zone;
};

// An invited person, and the shape of an event's organiser.
struct EventAttendee {
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> response_status;
  std::optional<bool> self;
  std::optional<bool> organizer;
};

struct ConferenceEntryPoint {
  std::optional<std::string> entry_point_type;
  std::optional<std::string> uri;
};

struct ConferenceData {
  std::vector<ConferenceEntryPoint> entry_points;
};

struct EventResource {
  std::string id; // required
  std::optional<std::string> status;
  std::optional<std::string> summary;
  std::optional<std::string> description; // may be HTML
  std::optional<std::string> location;
  std::optional<EventDateTime> start;
  std::optional<EventDateTime> end;
  std::optional<std::string> hangout_link;
  std::optional<std::string> recurring_event_id;
  std::optional<ConferenceData> conference_data;
  std::vector<EventAttendee> attendees;
  std::optional<EventAttendee> organizer;
};

struct EventsListResponse {
  std::vector<EventResource> items;
  std::optional<std::string> next_page_token;
  std::optional<std::string> next_sync_token;
};

struct CalendarListEntry {
  std::string id; // required
  std::optional<std::string> summary;
  std::optional<std::string> summary_override;
  bool primary = false; // may be absent, not null
  std::optional<std::string> access_role;
};

struct CalendarListResponse {
  std::vector<CalendarListEntry> items;
  std::optional<std::string> next_page_token;
};

// Nesting deeper than this many objects and arrays (the page is the first) fails.
inline constexpr std::size_t kMaxPageDepth = 127;

// One events page, or the reader's text ("duplicate field `id`", "missing
// field `id`", "invalid type: null, expected a sequence at items", ...).
Result<EventsListResponse> read_events_page(std::string_view body);
// One calendar-list page, or the reader's text.
Result<CalendarListResponse> read_calendar_list_page(std::string_view body);

} // namespace vorma::app::calendar::google
