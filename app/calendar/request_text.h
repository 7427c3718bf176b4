// The texts the calendar clients put into requests and failure messages:
// the UTC instants of an event window and the bounded excerpt of a failed
// answer's body.
//
//   format_query_instant(1740819600.7)   // "2025-03-01T09:00:00Z"
//   fmt::format("HTTP {}: {}", status, error_body_snippet(body));
#pragma once

#include <string>
#include <string_view>

namespace vorma::app::calendar {

// Whole seconds toward zero (not-a-number as 0, saturating) as RFC 3339 UTC
// with a "Z"; an instant outside the years 0000 to 9999 writes the current
// time instead.
std::string format_query_instant(double seconds);

// The body when it has at most 500 bytes; else its first 500 bytes, cut back
// to a character boundary, followed by "…". Bytes that are not UTF-8 become
// U+FFFD, so the text is safe in JSON and logs.
std::string error_body_snippet(std::string_view body);

} // namespace vorma::app::calendar
