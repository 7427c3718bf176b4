// A meeting's binding to one calendar event, read back from the calendar
// columns of its own row (bound exactly when `calendarEventId` is set).
//
//   auto link = read_meeting_link_state(pool, meeting_id);   // blocking, on the writer
//   if (link && *link && (*link)->binding) use((*link)->binding->calendar_event_id);
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class Connection;
class DbPool;
} // namespace vorma::app::database

namespace vorma::app::calendar {

struct CalendarBinding {
  std::string calendar_event_id;
  std::optional<std::string> calendar_source;
  std::optional<std::string> calendar_connection_id;
  std::optional<std::string> calendar_id;
  std::optional<std::string> meeting_url;
  std::optional<std::string> recurring_series_id;
  std::optional<double> scheduled_start_at;
  std::optional<double> scheduled_end_at;
  std::optional<std::string> scheduled_title;
  bool skip_auto_record = false;
  std::optional<std::string> conferencing_providers;
  std::optional<std::string> calendar_description;
  bool operator==(const CalendarBinding&) const = default;
};

// The identity of one calendar event across tables. Equal when all four
// fields are equal; an absent field equals only an absent one.
struct CalendarEventKey {
  std::string event_id;
  std::optional<std::string> source;
  std::optional<std::string> connection_id;
  std::optional<std::string> calendar_id;
  bool operator==(const CalendarEventKey&) const = default;
};

// {"eventId", "source", "connectionId", "calendarId"}, absent fields null.
OrderedJson to_json(const CalendarEventKey& key);
// An object (`eventId` a required string, else "missing field `eventId`"; the
// other three strings, null or missing; unknown keys skipped) or an array of
// exactly four values in field order ("invalid length {n}, expected struct
// CalendarEventKey with 4 elements" otherwise). A key repeated in the text
// can only be refused by the parser (`parse_strict_json`): a parsed object
// holds each key once.
Result<CalendarEventKey> calendar_event_key_from_json(const Json& value);

struct MeetingLinkState {
  std::optional<CalendarBinding> binding{}; // none when calendarEventId is NULL
  std::string title;                        // "New recording" for a NULL title
  std::string state;
  bool operator==(const MeetingLinkState&) const = default;
};

// The key of a binding: its event id, source, connection and calendar.
CalendarEventKey event_key_of_binding(const CalendarBinding& binding);

// Nothing when no row has the id. Error: "Failed to read meeting link state: {}".
Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::Connection& conn,
                                                                std::string_view meeting_id);
// The same on the writer, held for the read only. Blocking.
Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::DbPool& pool,
                                                                std::string_view meeting_id);

} // namespace vorma::app::calendar
