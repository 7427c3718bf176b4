/*
 * Reads what ties a stored meeting to its calendar event, and converts the key of such an event to
 * and from JSON. The pool overload takes the writer and hands its connection to the other
 * overload, which runs one query and passes the row to `read_row` and, for a bound meeting, on to
 * `read_binding`. Columns are read by position, so the query and both readers must change
 * together. `event_key_of_binding` links the two halves by reducing a binding to its key.
 */
#include "app/calendar/meeting_link_state.h"

#include <utility>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"

namespace vorma::app::calendar {

namespace {

// Positions count from 0: `read_row` takes 0 to 2 and `read_binding` 3 to 13. A column inserted in
// the middle shifts the later ones, so a new one is simplest to add at the end.
constexpr std::string_view kLinkStateQuery =
    "SELECT title, state, calendarEventId, calendarSource, calendarConnectionId, calendarId, "
    "meetingUrl, recurringSeriesId, scheduledStartAt, scheduledEndAt, scheduledTitle, "
    "skipAutoRecord, conferencingProviders, calendarDescription FROM meeting WHERE id = ?1";

// Stands in for a NULL title; an empty title is kept as it is.
constexpr std::string_view kNewRecordingTitle = "New recording";

// Returning `std::unexpected` rather than a `Result` lets callers return it whatever their value
// type is.
std::unexpected<Error> failed(const Error& cause) {
  return fail("Failed to read meeting link state: {}", cause.message);
}

// Column 2 is not read here: the caller has already found it non-null and passes it in as
// `event_id`.
Result<CalendarBinding> read_binding(const database::Statement& row, std::string event_id) {
  CalendarBinding binding;
  binding.calendar_event_id = std::move(event_id);
  // The order follows columns 3 to 7: entry 0 is `calendarSource` at 3, entry 4 is
  // `recurringSeriesId` at 7. Swapping two entries would still compile and would mix up the
  // fields.
  std::optional<std::string>* texts[] = {&binding.calendar_source, &binding.calendar_connection_id,
                                         &binding.calendar_id, &binding.meeting_url,
                                         &binding.recurring_series_id};
  for (int i = 0; i < 5; ++i) {
    VORMA_ASSIGN_OR_RETURN(*texts[i], row.get<std::optional<std::string>>(3 + i));
  }
  VORMA_ASSIGN_OR_RETURN(binding.scheduled_start_at, row.get<std::optional<double>>(8));
  VORMA_ASSIGN_OR_RETURN(binding.scheduled_end_at, row.get<std::optional<double>>(9));
  VORMA_ASSIGN_OR_RETURN(binding.scheduled_title, row.get<std::optional<std::string>>(10));
  // Read as a plain bool, so unlike its neighbours this field has no "not set" form.
  VORMA_ASSIGN_OR_RETURN(binding.skip_auto_record, row.get<bool>(11));
  VORMA_ASSIGN_OR_RETURN(binding.conferencing_providers, row.get<std::optional<std::string>>(12));
  VORMA_ASSIGN_OR_RETURN(binding.calendar_description, row.get<std::optional<std::string>>(13));
  return binding;
}

// Needs a statement already stepped onto a row. A success always holds a value here; the empty
// optional for "no such meeting" comes from the caller.
Result<std::optional<MeetingLinkState>> read_row(const database::Statement& row) {
  MeetingLinkState link;
  VORMA_ASSIGN_OR_RETURN(auto title, row.get<std::optional<std::string>>(0));
  link.title = title ? std::move(*title) : std::string(kNewRecordingTitle);
  VORMA_ASSIGN_OR_RETURN(link.state, row.get<std::string>(1));
  VORMA_ASSIGN_OR_RETURN(auto event_id, row.get<std::optional<std::string>>(2));
  // An unbound row's other calendar columns are not part of its state.
  if (event_id) {
    VORMA_ASSIGN_OR_RETURN(link.binding, read_binding(row, std::move(*event_id)));
  }
  return std::optional<MeetingLinkState>(std::move(link));
}

} // namespace

// Three outcomes: an error when reading fails, an empty optional when no row has this id, and
// otherwise the state, whose `binding` is left unset for a meeting without an event.
Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::Connection& conn,
                                                                std::string_view meeting_id) {
  auto stmt = conn.prepare_cached(kLinkStateQuery);
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(meeting_id); !bound) return failed(bound.error());
  auto more = stmt->step();
  if (!more) return failed(more.error());
  if (!*more) return std::optional<MeetingLinkState>();
  auto link = read_row(*stmt);
  if (!link) return failed(link.error());
  return link;
}

// The writer stays held until the read has returned. The inner overload has already prefixed its
// errors, so just a failure to get the writer is wrapped here.
Result<std::optional<MeetingLinkState>> read_meeting_link_state(database::DbPool& pool,
                                                                std::string_view meeting_id) {
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  return read_meeting_link_state(writer->connection(), meeting_id);
}

} // namespace vorma::app::calendar

namespace vorma::app::calendar {

namespace {

// Also the element order of the array form. The event id is entry 0, so entry i + 1 belongs to
// `rest[i]` below.
constexpr std::string_view kKeyFields[] = {"eventId", "source", "connectionId", "calendarId"};

Result<std::string> required_text(const Json& value) {
  if (!value.is_string()) return invalid_json_type(value, "a string");
  return value.get<std::string>();
}

// Null becomes an empty optional, an empty string stays a text, and any other type is an error.
Result<std::optional<std::string>> optional_text(const Json& value) {
  if (value.is_null()) return std::optional<std::string>();
  VORMA_ASSIGN_OR_RETURN(auto text, required_text(value));
  return std::optional<std::string>(std::move(text));
}

// Moves the texts out, so `rest` is spent afterwards. Its order is source, connection id, calendar
// id.
CalendarEventKey key_of(std::string event_id, std::optional<std::string> (&rest)[3]) {
  return {std::move(event_id), std::move(rest[0]), std::move(rest[1]), std::move(rest[2])};
}

} // namespace

OrderedJson to_json(const CalendarEventKey& key) {
  OrderedJson json = OrderedJson::object();
  json["eventId"] = key.event_id;
  json["source"] = optional_json(key.source);
  json["connectionId"] = optional_json(key.connection_id);
  json["calendarId"] = optional_json(key.calendar_id);
  return json;
}

// A parsed object can no longer show a key given twice (the parser keeps the
// last); text that must refuse repeats goes through `parse_strict_json` first.
Result<CalendarEventKey> calendar_event_key_from_json(const Json& value) {
  // These start out empty, so a field missing from an object ends up the same as one given as
  // null.
  std::optional<std::string> rest[3];
  // The array form needs all four elements, with null for an absent one: ["e1", null, "c1", null]
  // is accepted, ["e1"] is refused for its length.
  if (value.is_array()) {
    if (value.size() != 4)
      return fail("invalid length {}, expected struct CalendarEventKey with 4 elements",
                  value.size());
    VORMA_ASSIGN_OR_RETURN(auto event_id, required_text(value[0]));
    for (std::size_t i = 0; i < 3; ++i) {
      VORMA_ASSIGN_OR_RETURN(rest[i], optional_text(value[i + 1]));
    }
    return key_of(std::move(event_id), rest);
  }
  if (!value.is_object()) return invalid_json_type(value, "struct CalendarEventKey");
  const auto event_id_at = value.find(kKeyFields[0]);
  // The event id is the one required field: {"eventId": "e1"} gives a key with the other three
  // empty. Fields with other names are not looked at and cause no error.
  if (event_id_at == value.end()) return fail("missing field `{}`", kKeyFields[0]);
  VORMA_ASSIGN_OR_RETURN(auto event_id, required_text(*event_id_at));
  for (std::size_t i = 0; i < 3; ++i) {
    const auto at = value.find(kKeyFields[i + 1]);
    if (at == value.end()) continue;
    VORMA_ASSIGN_OR_RETURN(rest[i], optional_text(*at));
  }
  return key_of(std::move(event_id), rest);
}

// Copies the four identifying fields and leaves the binding untouched; schedule, links and
// description are not part of the key.
CalendarEventKey event_key_of_binding(const CalendarBinding& binding) {
  return {binding.calendar_event_id, binding.calendar_source, binding.calendar_connection_id,
          binding.calendar_id};
}

} // namespace vorma::app::calendar
