/*
 * Turns one Graph event record into a CalendarEvent, or into nothing when the event is cancelled,
 * lasts all day or has no readable times. map_graph_event copies the plain fields, picks one
 * meeting link, collects the conferencing ids and then builds the attendee list in two steps:
 * attendees_of normalises the invitees and adds the organiser, and mark_self finds or adds the
 * connected user. Addresses are compared in the form normalize_email gives them, so the account
 * address must arrive in that form too.
 */
#include "app/calendar/microsoft/graph_event_mapping.h"

#include <algorithm>

#include "app/calendar/description.h"
#include "app/calendar/event_text.h"
#include "app/calendar/meeting_url.h"
#include "app/calendar/microsoft/graph_time.h"
#include "app/text/unicode.h"
#include "vorma-core/ascii.h"

namespace vorma::app::calendar {
namespace {

// The view borrows the string inside the optional, so the event it comes from must outlive it; a
// missing text and an empty one look the same to the caller.
std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// Serves the end time as well as the start. A missing record and a record without a date-time both
// give none, which makes map_graph_event skip the event.
std::optional<std::string> start_text(const std::optional<GraphDateTime>& when) {
  return when ? when->date_time : std::nullopt;
}

std::optional<std::string> address_of(const std::optional<GraphEmailAddress>& email) {
  return email ? email->address : std::nullopt;
}

std::optional<std::string> name_of(const std::optional<GraphEmailAddress>& email) {
  return email ? email->name : std::nullopt;
}

std::string_view location_text(const GraphEventResource& event) {
  return event.location ? text_or_empty(event.location->display_name) : std::string_view();
}

std::string_view body_text(const GraphEventResource& event) {
  return event.body ? text_or_empty(event.body->content) : std::string_view();
}

// The attendees of the event, with the organiser added when the list lacks them.
std::vector<CalendarAttendee> attendees_of(const GraphEventResource& event) {
  const std::optional<std::string> organiser =
      event.organizer ? normalize_email(address_of(event.organizer->email_address)) : std::nullopt;

  std::vector<CalendarAttendee> attendees;
  // Two spare places: one for the organiser added below and one for the user that mark_self may
  // add.
  attendees.reserve(event.attendees.size() + 2);
  bool organiser_listed = false;
  for (const GraphAttendee& invitee : event.attendees) {
    CalendarAttendee attendee;
    attendee.email = normalize_email(address_of(invitee.email_address));
    attendee.name = name_of(invitee.email_address);
    // Both addresses must be present, so an invitee without an address is not taken for an
    // organiser without one.
    attendee.is_organiser = attendee.email && organiser && *attendee.email == *organiser;
    attendee.response_status =
        parse_graph_response(invitee.status ? invitee.status->response : std::nullopt);
    organiser_listed = organiser_listed || attendee.is_organiser;
    attendees.push_back(std::move(attendee));
  }
  // Needs an address record but not an address: an organiser known only by name is still added,
  // with no email. An organiser entry has no answer of its own here, so it counts as accepted.
  if (!organiser_listed && event.organizer && event.organizer->email_address) {
    attendees.push_back({.email = organiser,
                         .name = event.organizer->email_address->name,
                         .is_organiser = true,
                         .is_self = false,
                         .response_status = AttendeeResponse::Accepted});
  }
  return attendees;
}

// Marks the connected user among the attendees, or adds them.
void mark_self(std::vector<CalendarAttendee>& attendees, const GraphEventResource& event,
               const std::optional<std::string>& account_address) {
  // Stays empty when the event carries no answer for the user; mark then keeps the answer from the
  // attendee list.
  std::optional<AttendeeResponse> own_answer;
  if (event.response_status && event.response_status->response)
    own_answer = parse_graph_response(event.response_status->response);

  auto mark = [&](CalendarAttendee& attendee) {
    attendee.is_self = true;
    if (own_answer) attendee.response_status = *own_answer;
  };
  // The address is tried first because it names the user exactly; the comparison is plain equality
  // and the first match wins.
  if (account_address) {
    const auto it = std::find_if(attendees.begin(), attendees.end(), [&](const auto& a) {
      return a.email && *a.email == *account_address;
    });
    if (it != attendees.end()) return mark(*it);
  }
  if (event.is_organizer) {
    const auto it = std::find_if(attendees.begin(), attendees.end(),
                                 [](const auto& a) { return a.is_organiser; });
    if (it != attendees.end()) return mark(*it);
  }
  // Without an account address there is nothing to add, and the list stays as it is.
  if (account_address) {
    attendees.push_back({.email = account_address,
                         .name = std::nullopt,
                         .is_organiser = event.is_organizer,
                         .is_self = true,
                         .response_status = own_answer.value_or(AttendeeResponse::Unknown)});
  }
}

} // namespace

std::optional<std::string> normalize_email(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  // Trimming comes before the empty check, so a text of blanks gives none rather than an empty
  // address that could equal another. Non-ASCII letters keep their case.
  std::string normalized = ascii_lower(text::unicode_trim(*address));
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

std::vector<std::string_view> graph_conferencing_providers(const GraphEventResource& event) {
  std::vector<std::string_view> ids;
  if (event.online_meeting && event.online_meeting->join_url)
    if (auto id = detect_meeting_url(*event.online_meeting->join_url)) ids.push_back(*id);
  if (event.online_meeting_url)
    if (auto id = detect_meeting_url(*event.online_meeting_url)) ids.push_back(*id);
  // The location goes before the body to keep the promised order of the ids.
  for (const std::string_view id : providers_in_texts({location_text(event), body_text(event)}))
    ids.push_back(id);
  return ids;
}

std::optional<CalendarEvent> map_graph_event(const GraphEventResource& event,
                                             const std::optional<std::string>& account_address) {
  if (event.is_cancelled || event.is_all_day) return std::nullopt;
  const auto start = parse_graph_instant(start_text(event.start));
  const auto end = parse_graph_instant(start_text(event.end));
  // Both times are required; one unreadable end drops the whole event.
  if (!start || !end) return std::nullopt;

  CalendarEvent mapped;
  mapped.id = event.id;
  mapped.title = event.subject.value_or(std::string());
  mapped.start = *start;
  mapped.end = *end;
  mapped.recurring_series_id = event.series_master_id;
  mapped.description = normalize_description(body_text(event));

  // The online meeting's join link stands first even when empty: an empty
  // one means no primary link, not a fall-back to the older address field.
  std::optional<std::string_view> primary;
  if (event.online_meeting && event.online_meeting->join_url)
    primary = *event.online_meeting->join_url;
  else if (event.online_meeting_url)
    primary = *event.online_meeting_url;
  if (primary && primary->empty()) primary.reset();
  mapped.meeting_url = find_meeting_url_in_text(primary, location_text(event), body_text(event));
  // Works on the raw fields, not on the chosen link: with an empty join link the older address
  // gives no meeting_url, yet its service is still listed.
  mapped.conferencing_providers = join_provider_ids(graph_conferencing_providers(event));

  mapped.attendees = attendees_of(event);
  // Must follow attendees_of, since it searches the finished list by normalised address and by the
  // organiser flag.
  mark_self(mapped.attendees, event, account_address);
  return mapped;
}

} // namespace vorma::app::calendar
