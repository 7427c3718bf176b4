// What every calendar event a provider maps must hold, whatever page it came
// from: texts that can be written as JSON and stored, finite times, a
// description of at most 20,000 characters, lower-case addresses and a
// sorted, distinct list of conferencing services. A reader that lets
// anything else through fails here instead of in the sync.
//
//   for (const CalendarEvent& event : events) check_mapped_event(event);
#pragma once

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/calendar/provider.h"
#include "app/text/unicode.h"
#include "vorma-core/utf8.h"

namespace vorma::app::mcp_server::fuzz {

inline void expect_utf8(std::string_view text, const char* what) {
  if (!is_valid_utf8(text)) throw std::runtime_error(std::string(what) + " is not UTF-8");
}

inline void expect_utf8_when_present(const std::optional<std::string>& text, const char* what) {
  if (text) expect_utf8(*text, what);
}

inline void check_mapped_event(const calendar::CalendarEvent& event) {
  expect_utf8(event.id, "the event id");
  expect_utf8(event.title, "the title");
  expect_utf8_when_present(event.meeting_url, "the join link");
  expect_utf8_when_present(event.recurring_series_id, "the series id");
  expect_utf8_when_present(event.description, "the description");
  if (!std::isfinite(event.start) || !std::isfinite(event.end))
    throw std::runtime_error("a start or an end that is not a finite time");
  if (event.description &&
      (event.description->empty() || text::unicode_length(*event.description) > 20'000))
    throw std::runtime_error("a description that is empty or longer than 20,000 characters");
  if (event.conferencing_providers) {
    std::string_view rest = *event.conferencing_providers;
    std::string_view previous;
    for (;;) {
      const auto comma = rest.find(',');
      const std::string_view id = rest.substr(0, comma);
      if (id.empty() || (!previous.empty() && !(previous < id)))
        throw std::runtime_error("conferencing services that are not distinct and sorted");
      previous = id;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (const calendar::CalendarAttendee& attendee : event.attendees) {
    expect_utf8_when_present(attendee.email, "an attendee's address");
    expect_utf8_when_present(attendee.name, "an attendee's name");
    if (attendee.email)
      for (char c : *attendee.email)
        if (c >= 'A' && c <= 'Z')
          throw std::runtime_error("an attendee's address is not lower-case");
  }
}

} // namespace vorma::app::mcp_server::fuzz
