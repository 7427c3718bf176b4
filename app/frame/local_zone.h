// The computer's local time zone, the one every local date and hour of the
// program is read in: the zone `TZ` names (with or without its leading ':',
// so tests can pin one), else the system's zone, else UTC.
//
//   const date::time_zone* zone = local_time_zone();
//   auto local = zone->to_local(date::sys_seconds{std::chrono::seconds{t}});
#pragma once

namespace date {
class time_zone;
}

namespace vorma::app {

// Null only when not even UTC can be found in the time-zone database.
const date::time_zone* local_time_zone();

} // namespace vorma::app
