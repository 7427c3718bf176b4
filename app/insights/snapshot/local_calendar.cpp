#include "app/insights/snapshot/local_calendar.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <ratio>

#include <date/tz.h>

#include "app/frame/local_zone.h"
#include "app/insights/snapshot/zone_rule.h"

namespace vorma::app::insights {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// The calendar's years run from -32767 to 32767; an instant or a local time
// outside them has no date.
constexpr date::sys_days kFirstDay{date::year::min() / date::January / 1};
constexpr date::sys_days kLastDay{date::year::max() / date::December / 31};

bool in_calendar(date::sys_seconds t) { return t >= kFirstDay && t < kLastDay + date::days{1}; }
bool in_calendar(date::local_seconds t) {
  return in_calendar(date::sys_seconds{t.time_since_epoch()});
}

// The local zone, and the rule it follows after the changes its file lists.
struct CalendarZone {
  const date::time_zone* zone = nullptr;
  // From here on the zone's rule decides; read from the zone file when first needed.
  date::sys_seconds rule_from = date::sys_seconds::max();
  bool rule_read = false;
  std::optional<ZoneRule> rule;
};

// The instant after which the zone lists no change: the start of the period
// in force at the start of 2038 (Debian's zone files list changes up to 2037).
date::sys_seconds listed_changes_end(const date::time_zone* zone) {
  if (zone == nullptr) return date::sys_seconds::max();
  try {
    return zone->get_info(date::sys_days{date::year{2038} / date::January / 1}).begin;
  } catch (const std::exception&) {
    return date::sys_seconds::max();
  }
}

CalendarZone calendar_zone_of(const date::time_zone* zone) {
  return {.zone = zone, .rule_from = listed_changes_end(zone)};
}

// The zone a live LocalZoneScope fixed on this thread.
struct ScopedZone {
  bool active = false;
  CalendarZone zone;
};
thread_local ScopedZone t_scoped_zone;

CalendarZone& calendar_zone(CalendarZone& unscoped) {
  if (t_scoped_zone.active) return t_scoped_zone.zone;
  unscoped = calendar_zone_of(local_time_zone());
  return unscoped;
}

// The zone's rule when `instant` lies past the changes its file lists and the
// rule has daylight saving (without it the last listed offset stays right).
const ZoneRule* rule_for(CalendarZone& zone, date::sys_seconds instant) {
  if (zone.zone == nullptr || instant < zone.rule_from) return nullptr;
  if (!zone.rule_read) {
    zone.rule = read_zone_rule(zone.zone->name());
    zone.rule_read = true;
  }
  return zone.rule && zone.rule->daylight ? &*zone.rule : nullptr;
}

// The local wall-clock time of `instant`; nothing when the zone or the
// calendar cannot express it. Without any zone at all the clock is UTC's.
template <class Duration>
std::optional<date::local_time<Duration>> to_local(date::sys_time<Duration> instant) {
  CalendarZone unscoped;
  CalendarZone& zone = calendar_zone(unscoped);
  if (zone.zone == nullptr) return date::local_time<Duration>{instant.time_since_epoch()};
  if (const ZoneRule* rule = rule_for(zone, date::floor<seconds>(instant)))
    return date::local_time<Duration>{instant.time_since_epoch() +
                                      rule->offset_at(date::floor<seconds>(instant))};
  try {
    return zone.zone->to_local(instant);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The earlier instant of `local` when it exists at all (unique or repeated).
std::optional<date::sys_time<milliseconds>> existing_instant(date::local_time<milliseconds> local) {
  CalendarZone unscoped;
  CalendarZone& zone = calendar_zone(unscoped);
  if (zone.zone == nullptr) return date::sys_time<milliseconds>{local.time_since_epoch()};
  // A day's margin covers every offset, so the whole day around `local` is past the list.
  const date::sys_seconds early{date::floor<seconds>(local).time_since_epoch() - date::days{1}};
  if (const ZoneRule* rule = rule_for(zone, early)) {
    const auto offsets = rule->offsets_of(date::floor<seconds>(local));
    if (offsets.empty()) return std::nullopt;
    return date::sys_time<milliseconds>{local.time_since_epoch() - offsets.front()};
  }
  try {
    const date::local_info info = zone.zone->get_info(local);
    switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // `first` is the offset in force before the change, so for a repeated
      // hour it gives the earlier of the two instants.
      return date::sys_time<milliseconds>{local.time_since_epoch() - info.first.offset};
    case date::local_info::nonexistent: return std::nullopt;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

double unix_seconds_of(date::sys_time<milliseconds> instant) {
  return static_cast<double>(instant.time_since_epoch().count()) / 1000.0;
}

} // namespace

LocalZoneScope::LocalZoneScope() : outer_active_(t_scoped_zone.active) {
  // A nested scope keeps the outer computation's zone.
  if (!t_scoped_zone.active) t_scoped_zone = {true, calendar_zone_of(local_time_zone())};
}

LocalZoneScope::~LocalZoneScope() {
  if (!outer_active_) t_scoped_zone = {};
}

Result<InsightsNow> insights_now(std::chrono::system_clock::time_point instant) {
  const auto at = date::floor<milliseconds>(instant);
  const auto local = to_local(at);
  if (!local || !in_calendar(date::floor<seconds>(*local)))
    return fail("The current time has no local date in this time zone.");
  InsightsNow now;
  now.seconds = unix_seconds_of(at);
  now.today = date::floor<date::days>(*local);
  now.time_of_day = *local - now.today;
  return now;
}

LocalDateTime local_datetime_of(double unix_seconds) {
  const LocalDateTime epoch{LocalDate{}, seconds{0}};
  if (!std::isfinite(unix_seconds)) return epoch;
  const double whole = std::floor(unix_seconds);
  // Checked as a real first: a value beyond the integer range cannot be cast.
  if (whole < static_cast<double>(kFirstDay.time_since_epoch() / seconds{1}) ||
      whole >= static_cast<double>((kLastDay + date::days{1}).time_since_epoch() / seconds{1}))
    return epoch;
  const auto local = to_local(date::sys_seconds{seconds{static_cast<long long>(whole)}});
  if (!local || !in_calendar(*local)) return epoch;
  const LocalDate day = date::floor<date::days>(*local);
  return {day, *local - day};
}

double local_timestamp(LocalDate date, milliseconds time_of_day) {
  const date::local_time<milliseconds> wall = date + time_of_day;
  if (!in_calendar(date::floor<seconds>(wall))) return 0;
  if (const auto instant = existing_instant(wall)) return unix_seconds_of(*instant);
  // A skipped wall-clock time: the first quarter hour after it that exists.
  using QuarterHours = std::chrono::duration<long long, std::ratio<900>>;
  const date::local_time<milliseconds> quarter = date::floor<QuarterHours>(wall);
  for (int step = 1; step <= 8; ++step) {
    const date::local_time<milliseconds> candidate = quarter + minutes{15 * step};
    if (const auto instant = existing_instant(candidate)) return unix_seconds_of(*instant);
  }
  return 0;
}

unsigned weekday_from_monday(LocalDate date) { return date::weekday{date}.iso_encoding() - 1; }

LocalDate monday_of(LocalDate date) { return date - date::days{weekday_from_monday(date)}; }

LocalDate add_months(LocalDate date, int months) {
  const date::year_month_day ymd{date};
  const date::year_month target = date::year_month{ymd.year(), ymd.month()} + date::months{months};
  const date::day last =
      date::year_month_day_last{target.year(), date::month_day_last{target.month()}}.day();
  return LocalDate{target / std::min(ymd.day(), last)};
}

LocalDate first_of_month(LocalDate date) {
  const date::year_month_day ymd{date};
  return LocalDate{ymd.year() / ymd.month() / 1};
}

LocalDate last_of_month(LocalDate date) {
  const date::year_month_day ymd{date};
  return LocalDate{ymd.year() / ymd.month() / date::last};
}

std::string format_day(LocalDate date) { return date::format("%Y-%m-%d", date); }

std::string format_month(LocalDate date) { return date::format("%Y-%m", date); }

double slot_floor(double t) { return std::floor(t / 900.0) * 900.0; }

} // namespace vorma::app::insights
