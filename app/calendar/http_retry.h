// Sending one calendar request with retries: transport failures and the
// statuses 429, 503 and other 5xx are retried up to three times with a
// back-off that starts at 200 ms and doubles; a 429 or 503 waits its
// Retry-After seconds instead, and one asking for more than 30 s comes back
// at once. Every answer not retried, of any status, comes back for the caller
// to classify.
//
//   auto answer = send_with_retry(client, request);
//   if (!answer) return CalendarError{answer.error().message, CalendarErrorKind::NetworkFailure};
#pragma once

#include "app/http/http_client.h"
#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::calendar {

// The answer, or "Network error after 3 retries: {}" once every attempt
// failed without one. Blocks while it waits: run it on the blocking pool.
// `sleeper` makes the back-off waits (tests pass a recording fake).
Result<http::Response> send_with_retry(const http::HttpClient& client, const http::Request& request,
                                       Sleeper& sleeper = real_sleeper());

} // namespace vorma::app::calendar
