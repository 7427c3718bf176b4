/*
 * Turns decoded Google event resources into provider-neutral events appended to the caller's
 * vector. map_google_event first drops what has no usable time or is cancelled, then fills each
 * event from helpers that read the resource without changing it and keep no state between events.
 * Addresses are normalised before any comparison, which is what lets the organiser be recognised
 * among the attendees. Missing fields become nullopt, empty text or Unknown and are not reported
 * as errors.
 */
#include "app/calendar/google/google_events.h"

#include <algorithm>
#include <string_view>

#include "app/calendar/description.h"
#include "app/calendar/event_text.h"
#include "app/calendar/html_text.h"
#include "app/calendar/meeting_url.h"
#include "app/text/unicode.h"

namespace vorma::app::calendar {
namespace {

using google::EventAttendee;
using google::EventResource;

// Addresses compare trimmed, with ASCII letters lower-cased.
std::string normalized_email(std::string_view email) {
  std::string out(text::unicode_trim(email));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A blank address comes back as an empty string, not as nullopt, and so still counts as present.
std::optional<std::string> normalized_email_of(const std::optional<std::string>& email) {
  if (!email) return std::nullopt;
  return normalized_email(std::string_view(*email));
}

// The comparison is case-sensitive; a missing status and an unlisted one such as "maybe" both give
// Unknown.
AttendeeResponse response_of(const std::optional<std::string>& status) {
  if (!status) return AttendeeResponse::Unknown;
  if (*status == "accepted") return AttendeeResponse::Accepted;
  if (*status == "declined") return AttendeeResponse::Declined;
  if (*status == "tentative") return AttendeeResponse::Tentative;
  if (*status == "needsAction") return AttendeeResponse::Pending;
  return AttendeeResponse::Unknown;
}

// An all-day event carries a date but no date_time and ends up as nullopt, as does a time that
// cannot be parsed.
std::optional<double> timed_instant(const std::optional<google::EventDateTime>& when) {
  if (!when || !when->date_time) return std::nullopt;
  return rfc3339_seconds(*when->date_time);
}

// The view points into the caller's string, which must outlive it.
std::string_view text_or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// The event's own link first, then its video entry point, then a link in its texts.
std::optional<std::string> join_link(const EventResource& event) {
  // The link is taken even when its service is not recognised; only an empty one is passed over.
  if (event.hangout_link && !event.hangout_link->empty()) return event.hangout_link;
  if (event.conference_data) {
    // With a phone entry followed by a video entry, the phone entry is skipped and the video
    // address is returned.
    for (const auto& entry : event.conference_data->entry_points) {
      if (entry.entry_point_type != "video") continue;
      // An empty address is no link; the later video entries are not consulted.
      if (entry.uri && !entry.uri->empty()) return entry.uri;
      break;
    }
  }
  // The description is searched as it came, markup included, so a link that stands only in an href
  // is found too.
  return find_meeting_url_in_text(std::nullopt, text_or_empty(event.description),
                                  text_or_empty(event.location));
}

// Unlike join_link, this does not stop at the first find: a Meet hangout link plus a Zoom entry
// point gives "meet,zoom". Entry points of every type are looked at.
std::optional<std::string> conferencing_providers(const EventResource& event) {
  std::vector<std::string_view> ids;
  if (event.hangout_link)
    if (auto id = detect_meeting_url(*event.hangout_link)) ids.push_back(*id);
  if (event.conference_data)
    for (const auto& entry : event.conference_data->entry_points)
      if (entry.uri)
        if (auto id = detect_meeting_url(*entry.uri)) ids.push_back(*id);
  for (std::string_view id :
       providers_in_texts({text_or_empty(event.description), text_or_empty(event.location)}))
    ids.push_back(id);
  // The order of collection does not decide the result: Zoom from an entry point and then Teams
  // from the location come out as "teams,zoom".
  return join_provider_ids(std::move(ids));
}

std::vector<CalendarAttendee> attendees_of(const EventResource& event) {
  const std::optional<std::string> organiser_email =
      event.organizer ? normalized_email_of(event.organizer->email) : std::nullopt;
  std::vector<CalendarAttendee> out;
  // One extra place for an organiser who is not among the attendees.
  out.reserve(event.attendees.size() + 1);
  for (const EventAttendee& person : event.attendees) {
    CalendarAttendee attendee{
        .email = normalized_email_of(person.email),
        .name = person.display_name,
        .is_self = person.self.value_or(false),
        .response_status = response_of(person.response_status),
    };
    // When both addresses are known they alone decide, and the attendee's own organizer flag
    // counts only if either is missing.
    attendee.is_organiser = attendee.email && organiser_email ? *attendee.email == *organiser_email
                                                              : person.organizer.value_or(false);
    out.push_back(std::move(attendee));
  }
  // The organiser joins the list unless an attendee already stands for them.
  if (event.organizer) {
    // An organiser without an address cannot be matched to anyone and is therefore added.
    const bool listed =
        organiser_email && std::any_of(out.begin(), out.end(), [&](const CalendarAttendee& a) {
          return a.email == organiser_email;
        });
    // Accepted is set outright here, not read from the event.
    if (!listed)
      out.push_back(CalendarAttendee{
          .email = organiser_email,
          .name = event.organizer->display_name,
          .is_organiser = true,
          .is_self = event.organizer->self.value_or(false),
          .response_status = AttendeeResponse::Accepted,
      });
  }
  return out;
}

} // namespace

void map_google_event(std::span<const EventResource> items, std::vector<CalendarEvent>& out) {
  for (const EventResource& event : items) {
    // An absent status does not equal "cancelled", so such an event is kept.
    if (event.status == "cancelled") continue;
    const std::optional<double> start = timed_instant(event.start);
    const std::optional<double> end = timed_instant(event.end);
    if (!start || !end) continue;
    // A missing summary gives an empty title, whereas a description of blank markup such as "<p>
    // </p><br>" gives nullopt.
    CalendarEvent mapped{
        .id = event.id,
        .title = event.summary.value_or(std::string()),
        .start = *start,
        .end = *end,
        .meeting_url = join_link(event),
        .conferencing_providers = conferencing_providers(event),
        .recurring_series_id = event.recurring_event_id,
        .description = event.description ? normalize_description(html_to_text(*event.description))
                                         : std::nullopt,
        .attendees = attendees_of(event),
    };
    out.push_back(std::move(mapped));
  }
}

} // namespace vorma::app::calendar
