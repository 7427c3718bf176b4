// What crosses between the calendar code and one connected account: the
// provider interface every account kind implements, and the provider-neutral
// records of calendars, events and attendees it gives.
//
// Provider operations block the calling thread while they talk to the
// service; callers run them on the blocking pool.
//
//   auto page = entry.provider->list_events({calendar_id}, cursor, 168.0);
//   if (!page) update_connection_status(registry, entry, db, page.error());
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/calendar/calendar_error.h"

namespace vorma::app::calendar {

// The operating system's permission for a local calendar store.
enum class CalendarPermission : std::uint8_t { NotDetermined, Denied, Authorized, Unavailable };

// "notDetermined", "denied", "authorized", "unavailable".
std::string_view calendar_permission_name(CalendarPermission permission);
// "NotDetermined", ... for log lines.
std::string_view calendar_permission_log_name(CalendarPermission permission);

// One calendar of an account, as `list_calendars` reports it.
struct ProviderCalendar {
  std::string id;
  std::string label;
  std::optional<std::string> source_label;
  bool selected = false; // the provider's own selection: a new calendar's first `selected`
  bool is_primary = false;
  bool operator==(const ProviderCalendar&) const = default;
};

// An attendee's answer; stored as "accepted", "declined", "tentative",
// "pending", "unknown".
enum class AttendeeResponse : std::uint8_t { Accepted, Declined, Tentative, Pending, Unknown };
std::string_view attendee_response_name(AttendeeResponse response);

struct CalendarAttendee {
  std::optional<std::string> email; // lower-cased
  std::optional<std::string> name;
  bool is_organiser = false;
  bool is_self = false; // the connected account's own user
  AttendeeResponse response_status = AttendeeResponse::Unknown;
  bool operator==(const CalendarAttendee&) const = default;
};

// One event of one calendar. Providers deliver no cancelled events and none
// without a start and an end date-time.
struct CalendarEvent {
  std::string id;
  std::string title; // empty when the provider gives none
  double start = 0;  // seconds since the Unix epoch, fraction kept
  double end = 0;
  std::optional<std::string> meeting_url;
  // Recognised conferencing ids, distinct, ascending, joined by "," ("meet,zoom").
  std::optional<std::string> conferencing_providers;
  std::optional<std::string> recurring_series_id;
  std::optional<std::string> description; // plain text, at most 20,000 characters
  std::vector<CalendarAttendee> attendees;
  bool operator==(const CalendarEvent&) const = default;
};

struct EventsPage {
  std::vector<CalendarEvent> events; // in provider order
  std::optional<std::string> next_cursor;
};

template <class T> using CalendarResult = std::expected<T, CalendarError>;

// One connected account. Shared by the registry, the poll loop and the
// commands; a sync keeps the provider it looked up even when the entry is
// replaced meanwhile.
class CalendarProvider {
public:
  virtual ~CalendarProvider() = default;

  // The operating-system permission; the OAuth kinds answer authorized (the
  // grant is the permission).
  virtual CalendarPermission permission_status() { return CalendarPermission::Authorized; }
  virtual CalendarPermission request_permission() { return CalendarPermission::Authorized; }

  // The events of `calendar_ids`, calendar by calendar in that order, from now
  // to now + `window_hours` hours. `cursor` is the calendar's stored sync
  // cursor; the OAuth kinds neither read nor return one.
  virtual CalendarResult<EventsPage> list_events(const std::vector<std::string>& calendar_ids,
                                                 const std::optional<std::string>& cursor,
                                                 double window_hours) = 0;

  // True when one `list_events` call serves all selected calendars.
  virtual bool fetches_calendars_together() const { return false; }

  virtual CalendarResult<std::vector<ProviderCalendar>> list_calendars() = 0;

  // True for a provider whose calendar list is cheap to read: the poll loop
  // then reconciles it on every cycle (not hourly), and a reconcile keeps the
  // scheduled meetings of calendars it no longer lists. The OAuth kinds
  // answer false.
  virtual bool reconcile_unthrottled() const { return false; }

  // Deletes the connection's stored token bundle; a failure is only logged.
  virtual void forget_credentials() = 0;
};

// The signed-in account, read from the sign-in's ID-token claims.
struct AccountIdentity {
  std::string account_id; // the `sub` claim
  std::optional<std::string> label;
  std::optional<std::string> email;
  bool operator==(const AccountIdentity&) const = default;
};

// The claims of an ID token that identify the account.
struct IdTokenClaims {
  std::optional<std::string> sub;
  std::optional<std::string> email;
  std::optional<std::string> preferred_username;
  bool operator==(const IdTokenClaims&) const = default;
};

} // namespace vorma::app::calendar
