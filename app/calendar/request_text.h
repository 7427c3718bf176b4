// The texts the calendar clients put into requests, failure messages and log
// lines: the UTC instants of an event window, the bounded excerpt of a failed
// answer's body, and calendar ids named by digest.
//
//   format_query_instant(1740819600.7)   // "2025-03-01T09:00:00Z"
//   fmt::format("HTTP {}: {}", status, error_body_snippet(body));
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorma::app::calendar {

// Whole seconds toward zero (not-a-number as 0, saturating) as RFC 3339 UTC
// with a "Z"; an instant outside the years 0000 to 9999 writes the current
// time instead.
std::string format_query_instant(double seconds);

// The body when it has at most 500 bytes; else its first 500 bytes, cut back
// to a character boundary, followed by "…". Bytes that are not UTF-8 become
// U+FFFD, so the text is safe in JSON and logs.
std::string error_body_snippet(std::string_view body);

// Calendar ids stay out of the log: each is named by the first four bytes of
// its SHA-256 (8 hex digits), joined by ",".
std::string calendar_log_digests(const std::vector<std::string>& calendar_ids);

} // namespace vorma::app::calendar
