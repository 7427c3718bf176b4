// A meeting's start as the computer's local wall-clock time, the one source of
// the date and time texts of templates and file-name rules. The zone is the
// one `TZ` names when set (so tests can pin it), else the system's zone.
//
//   LocalStart start = local_start(meeting.started_at);
//   std::string stamp = fmt::format("{:04}-{:02}", start.year, start.month);
#pragma once

#include <optional>

namespace vorma::app::exports {

struct LocalStart {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  unsigned weekday = 4; // 0 is Sunday
  long offset_seconds = 0;
};

// `started_at` truncated toward zero to whole seconds, in local time; a start
// that cannot be represented (not finite, outside years 1 to 9999) is the
// Unix epoch in local time.
LocalStart local_start(double started_at);

// Seconds since the epoch of a local wall-clock time; nothing when that time
// does not exist or is ambiguous in the local zone (a daylight-saving change).
std::optional<double> unique_local_time(int year, unsigned month, unsigned day, unsigned hour,
                                        unsigned minute, unsigned second);

} // namespace vorma::app::exports
