// The scheduling tools (schedule-meeting, cancel-scheduled-meeting) and the
// instant reader they take `start` and `end` with: an RFC 3339 date-time
// that names its UTC offset.
//
//   parse_offset_time("start", "2026-11-20T14:00:00+01:00")   // 1795179600
//   parse_offset_time("start", "2026-11-20")                  // refused
//
// The tools' entries are in tool_entries.h.
#pragma once

#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app::mcp_server {

// Whole seconds since the Unix epoch (a fraction of a second dropped) of the
// trimmed text: "YYYY-MM-DD", "T", "t" or a space, "HH:MM:SS", an optional
// "." and digits, then "Z", "z" or "+HH:MM" / "-HH:MM". Anything else gives
// "`{name}` \"{text}\" is not a time. Use ISO 8601 with an offset, such as
// \"2026-11-20T14:00:00+01:00\"." with the text exactly as sent.
Result<double> parse_offset_time(std::string_view name, std::string_view text);

} // namespace vorma::app::mcp_server
