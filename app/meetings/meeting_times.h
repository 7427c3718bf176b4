// The times a caller may give a meeting: a start within the years 1970 to 9999
// (UTC) and a duration that is not negative and keeps the end within them.
// Outside them a time cannot be shown as a date (an export would read
// 1 January 1970), so the commands refuse it before anything is stored.
//
//   VORMA_TRY(check_start_time(started_at));
//   if (duration) VORMA_TRY(check_duration_minutes(started_at, *duration));
#pragma once

#include "vorma-core/error.h"

namespace vorma::app::meetings {

// Refuses a start that is not finite or lies outside the years 1970 to 9999:
// "Start time is out of range."
Status check_start_time(double started_at);

// Refuses a negative duration ("Duration cannot be negative.") and one that is
// not finite or ends after the year 9999 ("Duration is out of range.").
Status check_duration_minutes(double started_at, double minutes);

} // namespace vorma::app::meetings
