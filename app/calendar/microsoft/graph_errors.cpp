/*
 * Turns a Graph response that cannot be used into a CalendarError. The status and body decide the
 * kind and the main text, and the accepted diagnostic headers are appended to it. Nothing is kept
 * between calls.
 */
#include "app/calendar/microsoft/graph_errors.h"

#include <array>

#include <fmt/core.h>

#include "app/calendar/microsoft/graph_wire.h"
#include "vorma-core/utf8.h"

namespace vorma::app::calendar {
namespace {

// Bytes above 0x7F fail whether char is signed (negative, so below the space) or unsigned (above
// '~'). An empty value passes.
bool visible_ascii_or_tab(std::string_view value) {
  for (const char c : value)
    if (c != '\t' && (c < ' ' || c > '~')) return false;
  return true;
}

} // namespace

std::optional<std::string> response_header_entry(const http::Response& response,
                                                 std::string_view name) {
  const auto value = response.header(name);
  if (!value || !visible_ascii_or_tab(*value)) return std::nullopt;
  return fmt::format("{}={}", name, *value);
}

std::string graph_response_diagnostics(const http::Response& response) {
  static constexpr std::array<std::string_view, 3> kHeaders{"www-authenticate", "x-ms-diagnostics",
                                                            "request-id"};
  std::string text;
  for (const std::string_view name : kHeaders) {
    const auto entry = response_header_entry(response, name);
    if (!entry) continue;
    // Adding the space only before a later entry avoids stray spaces when a header is skipped.
    if (!text.empty()) text += ' ';
    text += *entry;
  }
  return text;
}

CalendarError graph_status_error(long status, std::string_view body) {
  // FetchFailed stands for any status the chain below does not match, such as 404.
  CalendarError error{fmt::format("HTTP {}: {}", status, error_body_snippet(body)),
                      CalendarErrorKind::FetchFailed};
  // The code in the body is tested first and outranks the status: a 403 carrying it becomes
  // MailboxUnavailable, not ScopeMismatch.
  if (graph_error_code(body) == "MailboxNotEnabledForRESTAPI")
    error.kind = CalendarErrorKind::MailboxUnavailable;
  else if (status == 401)
    error.kind = CalendarErrorKind::TokenRefreshFailure;
  else if (status == 403)
    error.kind = CalendarErrorKind::ScopeMismatch;
  else if (status == 429)
    error.kind = CalendarErrorKind::QuotaExceeded;
  else if (status >= 500 && status <= 599)
    error.kind = CalendarErrorKind::NetworkFailure;
  return error;
}

CalendarError graph_response_failure(const http::Response& response) {
  const std::string diagnostics = graph_response_diagnostics(response);
  // The body is read as UTF-8; bytes that are not become U+FFFD, so the
  // message stays valid text wherever it is written.
  CalendarError error = graph_status_error(response.status, to_valid_utf8(response.body));
  if (!diagnostics.empty()) error.message += " " + diagnostics;
  return error;
}

CalendarError graph_parse_failure() {
  return {"parse error: error decoding response body", CalendarErrorKind::FetchFailed};
}

} // namespace vorma::app::calendar
