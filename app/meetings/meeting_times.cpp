/*
 * Tests a meeting's start, and the end that start plus duration gives, against one half-open span
 * that begins at zero.
 */
#include "app/meetings/meeting_times.h"

#include <cmath>

namespace vorma::app::meetings {
namespace {

// 10000-01-01T00:00:00Z, the first second past the year 9999.
constexpr double kEndOfYear9999 = 253402300800.0;

bool in_range(double seconds) {
  return std::isfinite(seconds) && seconds >= 0.0 && seconds < kEndOfYear9999;
}

} // namespace

Status check_start_time(double started_at) {
  if (!in_range(started_at)) return fail("Start time is out of range.");
  return {};
}

Status check_duration_minutes(double started_at, double minutes) {
  if (minutes < 0.0) return fail("Duration cannot be negative.");
  // NaN minutes get past the comparison above, because NaN < 0 is false, and are refused here.
  if (!in_range(started_at + minutes * 60.0)) return fail("Duration is out of range.");
  return {};
}

} // namespace vorma::app::meetings
