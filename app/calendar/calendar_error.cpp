/*
 * Turns error kinds and connection states into the texts used in JSON, logs, storage and the page,
 * and back again for stored states. Two constant tables are indexed by the enum's numeric value,
 * so their order has to follow the enums in the header. The error functions all read their texts
 * through `names`, and `state_after_error` links the two enums. Nothing here changes shared state,
 * and the returned views point at literals that last as long as the program.
 */
#include "app/calendar/calendar_error.h"

#include <array>

namespace vorma::app::calendar {
namespace {

// The texts of one kind: for JSON, for log lines and for the user.
struct KindNames {
  std::string_view wire;
  std::string_view log;
  std::string_view sentence;
};

// A kind's value is its row: QuotaExceeded is 7 and finds the eighth entry. A kind inserted in the
// middle of the enum needs its row at the same place, or later kinds get their neighbour's texts.
// "unexpected" must stay last, because `names` falls back to the last row.
constexpr std::array<KindNames, 12> kKinds{{
    {"unavailable", "Unavailable", "Calendar integration isn't available on this platform."},
    {"permissionDenied", "PermissionDenied",
     "vorma doesn't have permission to read your calendar. Grant access in System Settings."},
    {"fetchFailed", "FetchFailed",
     "Couldn't read events from your calendar. vorma will try again shortly. If this keeps "
     "happening, reconnect the account."},
    {"processFailed", "ProcessFailed",
     "Couldn't save calendar events locally. Please try again in a moment."},
    {"networkFailure", "NetworkFailure",
     "Couldn't reach your calendar provider. Check your connection and try again."},
    {"tokenRefreshFailure", "TokenRefreshFailure",
     "Your calendar connection expired. Reconnect the account to keep syncing."},
    {"connectionRevoked", "ConnectionRevoked",
     "Access to this calendar account was revoked. Reconnect to resume syncing."},
    {"quotaExceeded", "QuotaExceeded",
     "Your calendar provider rate-limited us. vorma will resume syncing shortly."},
    {"scopeMismatch", "ScopeMismatch",
     "vorma needs read access to your calendar but didn't get it. Reconnect and grant the "
     "requested permissions."},
    {"adminApprovalRequired", "AdminApprovalRequired",
     "vorma couldn't get access to this calendar. If it's a work or school account, your IT "
     "admin may need to approve vorma first."},
    {"mailboxUnavailable", "MailboxUnavailable",
     "This Microsoft account has no Outlook calendar vorma can read."},
    {"unexpected", "Unexpected",
     "Something went wrong while syncing your calendar. Please try again."},
}};

// Same order as ConnectionState. These texts are also stored in rows, so after a renaming the old
// text would read back as connected.
constexpr std::array<std::string_view, 7> kStates{
    "notConnected", "connecting", "connected", "tokenExpired",
    "revoked",      "rateLimited", "unavailable"};

const KindNames& names(CalendarErrorKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // A value outside the enum, such as 12, gets the "unexpected" row instead of reading past the
  // table.
  return kKinds[index < kKinds.size() ? index : kKinds.size() - 1];
}

} // namespace

std::string_view calendar_error_wire_name(CalendarErrorKind kind) { return names(kind).wire; }
std::string_view calendar_error_log_name(CalendarErrorKind kind) { return names(kind).log; }
std::string_view calendar_error_message(CalendarErrorKind kind) { return names(kind).sentence; }

CalendarError calendar_error_from_kind(CalendarErrorKind kind) {
  return {.message = std::string(calendar_error_message(kind)), .kind = kind};
}

OrderedJson calendar_error_json(const CalendarError& error) {
  OrderedJson json = OrderedJson::object();
  // The object keeps its keys in the order they are added, so the kind goes first.
  json["kind"] = calendar_error_wire_name(error.kind);
  json["message"] = error.message;
  return json;
}

OrderedJson optional_calendar_error_json(const std::optional<CalendarError>& error) {
  return error ? calendar_error_json(*error) : OrderedJson(nullptr);
}

std::string_view connection_state_name(ConnectionState state) {
  const auto index = static_cast<std::size_t>(state);
  // A value outside the enum is named "notConnected", whereas an unknown text is parsed as
  // connected.
  return index < kStates.size() ? kStates[index] : kStates[0];
}

ConnectionState parse_connection_state(std::string_view name) {
  // The position of the match is the enum value: "rateLimited" is found at 5, which is
  // RateLimited. Case matters.
  for (std::size_t i = 0; i < kStates.size(); ++i)
    if (kStates[i] == name) return static_cast<ConnectionState>(i);
  return ConnectionState::Connected;
}

std::optional<ConnectionState> state_after_error(CalendarErrorKind kind) {
  switch (kind) {
  case CalendarErrorKind::NetworkFailure: return ConnectionState::Unavailable;
  case CalendarErrorKind::TokenRefreshFailure:
  case CalendarErrorKind::ScopeMismatch: return ConnectionState::TokenExpired;
  case CalendarErrorKind::ConnectionRevoked:
  case CalendarErrorKind::AdminApprovalRequired: return ConnectionState::Revoked;
  case CalendarErrorKind::QuotaExceeded: return ConnectionState::RateLimited;
  // Failures such as FetchFailed or ProcessFailed say nothing new about the account's access, so
  // the state stays. A kind added to the enum also lands here until it gets its own case.
  default: return std::nullopt;
  }
}

} // namespace vorma::app::calendar
