/*
 * Reads a Graph date-time text into seconds since 1970. The parser walks the text once with a
 * shared position: each helper moves it only on success, and the first mismatch ends the parse
 * with none. Ranges are checked after the whole text has matched, and only then is the date turned
 * into a day count.
 */
#include "app/calendar/microsoft/graph_time.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include <fmt/core.h>

#include "vorma-core/clock.h"

namespace vorma::app::calendar {
namespace {

using namespace std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;

// Exactly `width` decimal digits at `at`, advancing past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  at += width;
  return value;
}

// A mismatch leaves the position alone, which lets the caller use this to test for the optional
// ".".
bool literal(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

} // namespace

std::optional<double> parse_graph_instant(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view s = *text;
  std::size_t at = 0;
  const auto year = digits(s, at, 4);
  if (!year || !literal(s, at, '-')) return std::nullopt;
  const auto month = digits(s, at, 2);
  if (!month || !literal(s, at, '-')) return std::nullopt;
  const auto day = digits(s, at, 2);
  if (!day || !literal(s, at, 'T')) return std::nullopt;
  const auto hour = digits(s, at, 2);
  if (!hour || !literal(s, at, ':')) return std::nullopt;
  const auto minute = digits(s, at, 2);
  if (!minute || !literal(s, at, ':')) return std::nullopt;
  const auto second = digits(s, at, 2);
  if (!second) return std::nullopt;

  // The fraction: at least one digit; past the sixth only checked, not kept.
  std::int64_t micros = 0;
  if (literal(s, at, '.')) {
    const std::size_t first = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      // ".1234567" keeps 123456; ".5" keeps 5, which the padding below turns into 500000.
      if (at - first < 6) micros = micros * 10 + (s[at] - '0');
      ++at;
    }
    if (at == first) return std::nullopt;
    for (std::size_t kept = at - first; kept < 6; ++kept)
      micros *= 10;
  }
  if (at != s.size()) return std::nullopt;

  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month{static_cast<unsigned>(*month)},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  // Must come before the day count, which is meaningful only for a real date. It turns down
  // 2025-02-29 and also second 60.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  // Days before 1970 are negative: 1969-12-31T23:59:59 gives -86400 + 86399 = -1.
  const std::int64_t whole = days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  return static_cast<double>(whole) + static_cast<double>(micros) / 1e6;
}

} // namespace vorma::app::calendar
