// The local calendar the insights figures live in: local dates and wall-clock
// times of the computer's time zone (`local_time_zone`), Monday weeks, month
// steps clamped to the month's last day, and wall-clock times turned back
// into instants across daylight-saving changes.
//
//   LocalDateTime local = local_datetime_of(row.started_at);
//   std::string day = format_day(local.date);             // "2025-03-07"
//   double midnight = local_timestamp(monday_of(today), {});
#pragma once

#include <chrono>
#include <string>

#include <date/date.h>

#include "vorma-core/error.h"

namespace vorma::app::insights {

// A local calendar date (days counted in local time).
using LocalDate = date::local_days;

struct LocalDateTime {
  LocalDate date;
  std::chrono::seconds time_of_day{0}; // since local midnight
};

// The instant the figures are taken at: Unix seconds with millisecond
// resolution, and its local date and wall-clock time.
struct InsightsNow {
  double seconds = 0;
  LocalDate today;
  std::chrono::milliseconds time_of_day{0};
};

// `instant` in the local zone. Fails ("The current time has no local date in
// this time zone.") when the zone cannot express it.
Result<InsightsNow> insights_now(std::chrono::system_clock::time_point instant);

// `unix_seconds` floored to whole seconds in the local zone; a time the
// calendar cannot represent (not finite, out of range) is 1970-01-01 00:00:00.
LocalDateTime local_datetime_of(double unix_seconds);

// Unix seconds (millisecond resolution) of a local wall-clock time: the
// earlier instant of a repeated hour; in a skipped hour the first existing
// quarter hour after it, trying up to 120 minutes on; 0 when none exists.
double local_timestamp(LocalDate date, std::chrono::milliseconds time_of_day);

// Monday is 0, Sunday 6.
unsigned weekday_from_monday(LocalDate date);
LocalDate monday_of(LocalDate date);

// Moves the month number by `months`, keeping the day of the month clamped
// to the target month's last day (31 March - 1 month = 28/29 February).
LocalDate add_months(LocalDate date, int months);
LocalDate first_of_month(LocalDate date);
LocalDate last_of_month(LocalDate date);

std::string format_day(LocalDate date);   // "%Y-%m-%d"
std::string format_month(LocalDate date); // "%Y-%m"

// Fixes the local zone (and the rule it follows past the changes its zone
// file lists) for the calendar functions on this thread while it lives. Finding the system's zone
// reads /etc/localtime, far too slow to repeat for every row of a range, and one computation should
// see one zone throughout. Scopes nest; without one every call looks the zone up.
class LocalZoneScope {
public:
  LocalZoneScope();
  ~LocalZoneScope();
  LocalZoneScope(const LocalZoneScope&) = delete;
  LocalZoneScope& operator=(const LocalZoneScope&) = delete;

private:
  bool outer_active_;
};

// floor(t / 900) * 900: the start of the 15-minute dictation slot holding t.
double slot_floor(double t);

} // namespace vorma::app::insights
