#include "app/export/local_time.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string_view>

#include <date/tz.h>

#include "app/frame/local_zone.h"

namespace vorma::app::exports {

namespace {

// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z: every year has four digits.
constexpr double kFirstSecond = -62135596800.0;
constexpr double kLastSecond = 253402300799.0;

LocalStart split(date::local_seconds local, std::chrono::seconds offset) {
  const auto day_point = date::floor<date::days>(local);
  const date::year_month_day ymd{day_point};
  const date::hh_mm_ss clock{local - day_point};
  LocalStart out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<unsigned>(ymd.month());
  out.day = static_cast<unsigned>(ymd.day());
  out.hour = static_cast<unsigned>(clock.hours().count());
  out.minute = static_cast<unsigned>(clock.minutes().count());
  out.second = static_cast<unsigned>(clock.seconds().count());
  out.weekday = date::weekday{day_point}.c_encoding();
  out.offset_seconds = static_cast<long>(offset.count());
  return out;
}

std::optional<LocalStart> to_local(date::sys_seconds when) {
  const auto* zone = local_time_zone();
  std::chrono::seconds offset{0};
  if (zone) {
    try {
      offset = zone->get_info(when).offset;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return split(date::local_seconds{when.time_since_epoch() + offset}, offset);
}

} // namespace

LocalStart local_start(double started_at) {
  double whole = std::isfinite(started_at) ? std::trunc(started_at) : 0.0;
  if (whole < kFirstSecond || whole > kLastSecond) whole = 0.0;
  const date::sys_seconds when{std::chrono::seconds{static_cast<long long>(whole)}};
  if (auto local = to_local(when); local && local->year >= 1 && local->year <= 9999) return *local;
  if (auto epoch = to_local(date::sys_seconds{})) return *epoch;
  return LocalStart{};
}

std::optional<double> unique_local_time(int year, unsigned month, unsigned day, unsigned hour,
                                        unsigned minute, unsigned second) {
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{day}};
  if (!ymd.ok()) return std::nullopt;
  const date::local_seconds local = date::local_days{ymd} + std::chrono::hours{hour} +
                                    std::chrono::minutes{minute} + std::chrono::seconds{second};
  const auto* zone = local_time_zone();
  if (!zone) return static_cast<double>(local.time_since_epoch().count());
  try {
    const auto info = zone->get_info(local);
    if (info.result != date::local_info::unique) return std::nullopt;
    return static_cast<double>((local.time_since_epoch() - info.first.offset).count());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

} // namespace vorma::app::exports
