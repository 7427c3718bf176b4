// The calendar's failure vocabulary: the kinds a provider, a token refresh or
// a sync step fails with, each with the sentence the user sees, and the states
// a connection moves through. Technical texts go only to the log; what is
// stored and shown is the kind's sentence.
//
//   CalendarError e = calendar_error_from_kind(CalendarErrorKind::QuotaExceeded);
//   log::error(kTarget, "Calendar {}: {}", calendar_error_log_name(e.kind), detail);
//   payload["lastError"] = optional_calendar_error_json(status.last_error);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/json.h"

namespace vorma::app::calendar {

enum class CalendarErrorKind : std::uint8_t {
  Unavailable,
  PermissionDenied,
  FetchFailed,
  ProcessFailed,
  NetworkFailure,
  TokenRefreshFailure,
  ConnectionRevoked,
  QuotaExceeded,
  ScopeMismatch,
  AdminApprovalRequired,
  MailboxUnavailable,
  Unexpected,
};

// "tokenRefreshFailure": the name in JSON.
std::string_view calendar_error_wire_name(CalendarErrorKind kind);
// "TokenRefreshFailure": the name in log lines.
std::string_view calendar_error_log_name(CalendarErrorKind kind);
// The user sentence of the kind.
std::string_view calendar_error_message(CalendarErrorKind kind);

// A provider or sync failure: the technical `message` (logged) or, once
// recorded in a status, the kind's sentence.
struct CalendarError {
  std::string message;
  CalendarErrorKind kind = CalendarErrorKind::Unexpected;
  bool operator==(const CalendarError&) const = default;
};

// The kind with a copy of its sentence as the message.
CalendarError calendar_error_from_kind(CalendarErrorKind kind);

// {"kind": wire name, "message": text}, in that order.
OrderedJson calendar_error_json(const CalendarError& error);
// The object, or null.
OrderedJson optional_calendar_error_json(const std::optional<CalendarError>& error);

enum class ConnectionState : std::uint8_t {
  NotConnected,
  Connecting,
  Connected,
  TokenExpired,
  Revoked,
  RateLimited,
  Unavailable,
};

// "notConnected" ... "unavailable": the JSON text and the stored column value.
std::string_view connection_state_name(ConnectionState state);
// The state a stored `status` names exactly; any other text reads as connected.
ConnectionState parse_connection_state(std::string_view name);
// The state a failure of `kind` moves a connection to; none leaves it as it is.
std::optional<ConnectionState> state_after_error(CalendarErrorKind kind);

} // namespace vorma::app::calendar
