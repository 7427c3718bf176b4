// What a failed Microsoft Graph request becomes: the failure kind the front
// end shows and a message for the log, made of the status, the start of the
// error body and the service's diagnostic headers.
//
//   if (answer->status < 200 || answer->status > 299) return graph_failure(*answer);
//   // kind tokenRefreshFailure, "HTTP 401: {...} request-id=5e1c..."
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/calendar/calendar_error.h"
#include "app/calendar/request_text.h"
#include "app/http/http_client.h"

namespace vorma::app::calendar {

// "name=value" when the response has the header and its value is visible
// ASCII and tabs only; none otherwise.
std::optional<std::string> response_header_entry(const http::Response& response,
                                                 std::string_view name);

// The present entries of "www-authenticate", "x-ms-diagnostics" and
// "request-id", in that order, joined by single spaces; empty without any.
std::string graph_response_diagnostics(const http::Response& response);

// "HTTP {status}: {snippet}" with the kind: mailboxUnavailable for the error
// code "MailboxNotEnabledForRESTAPI", else by status (401
// tokenRefreshFailure, 403 scopeMismatch, 429 quotaExceeded, 5xx
// networkFailure, any other fetchFailed).
CalendarError graph_status_error(long status, std::string_view body);

// The error of a response outside 200–299: the status error with one space
// and the diagnostics appended when there are any.
CalendarError graph_response_failure(const http::Response& response);

// The failure of a 2xx body that does not read as the expected document; the
// reader's own detail stays out of it.
CalendarError graph_parse_failure();

} // namespace vorma::app::calendar
