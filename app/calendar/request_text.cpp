/*
 * Prepares three kinds of text: a UTC timestamp from a count of seconds, a bounded excerpt of a
 * response body, and a digest list for calendar ids. A timestamp passes through whole_seconds,
 * which brings the double into 64 bits, and then rfc3339, which gives nothing when the year does
 * not fit four digits.
 */
#include "app/calendar/request_text.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "app/text/sha256.h"
#include "vorma-core/clock.h"
#include "vorma-core/utf8.h"

namespace vorma::app::calendar {
namespace {

using namespace std::chrono;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::size_t kSnippetBytes = 500;

// Casting a double outside the 64-bit range, or not-a-number, is undefined in C++, so those cases
// are settled before the cast.
std::int64_t whole_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  // 2^63 is exactly representable; anything at or past it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (seconds >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (seconds <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(seconds); // toward zero
}

// Plain division rounds toward zero, which puts times before 1970 on the wrong day. For -1 second,
// -1 / 86400 is 0 with a remainder, so the result becomes -1, and the time of day is -1 + 86400 =
// 86399, or 23:59:59.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The text of `seconds` when its date has a four-digit year.
std::optional<std::string> rfc3339(std::int64_t seconds) {
  const std::int64_t days = floor_div(seconds, kSecondsPerDay);
  // Far outside the years 0000–9999 the day count would not fit a chrono day.
  if (days < -800000 || days > 3000000) return std::nullopt;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int y = static_cast<int>(date.year());
  if (y < 0 || y > 9999) return std::nullopt;
  const std::int64_t in_day = seconds - days * kSecondsPerDay;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", y, static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), in_day / 3600, in_day / 60 % 60,
                     in_day % 60);
}

} // namespace

std::string format_query_instant(double seconds) {
  if (auto text = rfc3339(whole_seconds(seconds))) return *text;
  return *rfc3339(whole_seconds(now_seconds()));
}

std::string error_body_snippet(std::string_view body) {
  if (body.size() <= kSnippetBytes) return to_valid_utf8(body);
  // body[cut] is the first byte left out. While it is a UTF-8 continuation byte the cut would
  // split a character, so it moves back: a three-byte character starting at 499 gives a cut of
  // 499.
  std::size_t cut = kSnippetBytes;
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80)
    --cut;
  return to_valid_utf8(body.substr(0, cut)) + "\u2026";
}

std::string calendar_log_digests(const std::vector<std::string>& calendar_ids) {
  std::string text;
  for (const std::string& id : calendar_ids) {
    if (!text.empty()) text += ',';
    text += sha256_hex(id, 4);
  }
  return text;
}

} // namespace vorma::app::calendar
