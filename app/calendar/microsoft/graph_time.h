// The two time texts of the Graph client: the calendarView window bounds it
// sends and the event date-times it reads back. Both are UTC: the requests
// ask the service for UTC with the Prefer header.
//
//   graph_query_instant(1740819600.7)                    // "2025-03-01T09:00:00Z"
//   parse_graph_instant("2025-03-01T09:00:00.1234567")   // 1740819600.123456
#pragma once

#include <optional>
#include <string>

#include "app/calendar/request_text.h"

namespace vorma::app::calendar {

// "YYYY-MM-DDTHH:MM:SS" with an optional fraction, read as UTC, the fraction
// truncated to whole microseconds; none for nothing, for anything after the
// time (a "Z" or an offset) and for an impossible date or time.
std::optional<double> parse_graph_instant(const std::optional<std::string>& text);

} // namespace vorma::app::calendar
