// The pieces of a log line that every program of the project writes alike:
// the UTC time stamp, the level in capitals and the level's colour escape.
//
//   auto line = fmt::format("{} {} {}: {}", log::format_utc_stamp(record.time),
//                           log::format_level(record.level), record.target, record.message);
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "vorma-core/log.h"

namespace vorma::log {

// RFC 3339 in UTC with six fraction digits: "2026-12-19T15:48:34.123456Z".
std::string format_utc_stamp(std::chrono::system_clock::time_point time);
// " INFO", "ERROR": the level in capitals right-aligned in five.
std::string format_level(Level level);
// The terminal colour escape of a level; empty for Off.
std::string_view level_colour(Level level);

} // namespace vorma::log
