// Reading a point in time from an MCP tool's text argument: an ISO 8601 date
// ("2026-11-19", the start of that day in UTC) or a date and time of day with
// an optional UTC offset ("2026-11-19T09:30:00.5+01:00"), as seconds since the
// Unix epoch. The reader is narrow: no week or ordinal dates, no lower-case
// separators, no spaces.
//
//   auto since = optional_time_arg("since", args.since);   // blank: no value
//   if (!since) return ToolOutcome::success(text_tool_result(since.error().message));
//   std::optional<double> at = parse_iso_arg("2026-04-23T12:34:56.789Z");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::mcp_server {

// The instant a date or date-time names, fraction of a second kept; nothing
// for any other text. A time without an offset is taken as UTC. Hours,
// minutes, seconds and the offset are applied as written, without a range
// check (24:00:00 is the next midnight); a value that does not fit the
// signed 64-bit range of seconds gives nothing.
std::optional<double> parse_iso_arg(std::string_view text);

// Seconds at 00:00 UTC of a "YYYY-MM-DD" date (one-digit month and day and
// a leading '+' allowed; month 1..12, day 1..31, a day past the month's end
// running into the next month). Nothing for any other text.
std::optional<std::int64_t> parse_iso_date(std::string_view date);

struct IsoSeconds {
  std::int64_t whole = 0;
  double fraction = 0; // in [0, 1), from at most nine digits
};

// The seconds field of a time of day: a signed integer, optionally followed
// by '.' and one or more digits.
std::optional<IsoSeconds> parse_iso_seconds(std::string_view field);

// `text` without its ':' characters.
std::string remove_colons(std::string_view text);

// An optional filter argument (`name` as the client spells it, `since` or
// `before`): absent or blank gives no value; otherwise the instant, or the
// error "Invalid `{name}`: expected an ISO 8601 date or time, e.g. 2026-11-19
// or 2026-11-19T09:30:00Z".
Result<std::optional<double>> optional_time_arg(std::string_view name,
                                                const std::optional<std::string>& value);

} // namespace vorma::app::mcp_server
