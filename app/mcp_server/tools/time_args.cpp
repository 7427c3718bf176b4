#include "app/mcp_server/tools/time_args.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include <fmt/core.h>

#include "app/text/unicode.h"

namespace vorma::app::mcp_server {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Only the first nine fraction digits count: nanoseconds are past what a
// double holds for today's instants anyway.
constexpr std::size_t kMaxFractionDigits = 9;

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fields between `separator`s, empty ones kept.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const auto at = text.find(separator);
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 1);
  }
}

template <class T> std::optional<T> parse_digits(std::string_view digits, bool negative) {
  if (!all_digits(digits)) return std::nullopt;
  // Parsing the minus with the digits reaches the type's minimum exactly.
  const std::string text = negative ? "-" + std::string(digits) : std::string(digits);
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits with an optional leading '+' or '-'; nothing outside the type's range.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  return parse_digits<std::int64_t>(text, negative);
}

// Digits with an optional leading '+'.
template <class T> std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits<T>(text, false);
}

// Floor division, for the era of a year before 400.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  const std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// a + b and a * b, nothing when the signed 64-bit range overflows.
std::optional<std::int64_t> add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}
std::optional<std::int64_t> multiply(std::int64_t a, std::int64_t b) {
  std::int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
  return product;
}

// The UTC offset at the end of a time of day, in seconds to add to the local
// time, and the time of day before it. Nothing when an offset is there but
// is not four digits (colons aside).
struct SplitOffset {
  std::string_view time_of_day;
  std::int64_t adjustment = 0;
};
std::optional<SplitOffset> split_offset(std::string_view time) {
  if (!time.empty() && time.back() == 'Z') return SplitOffset{time.substr(0, time.size() - 1), 0};
  const auto sign_at = time.find_last_of("+-");
  if (sign_at == std::string_view::npos) return SplitOffset{time, 0};
  const std::string digits = remove_colons(time.substr(sign_at + 1));
  if (digits.size() != 4 || !all_digits(digits)) return std::nullopt;
  const std::int64_t hours = (digits[0] - '0') * 10 + (digits[1] - '0');
  const std::int64_t minutes = (digits[2] - '0') * 10 + (digits[3] - '0');
  const std::int64_t offset = hours * 3600 + minutes * 60;
  // East of UTC runs ahead of it, so its offset comes off the local time.
  return SplitOffset{time.substr(0, sign_at), time[sign_at] == '+' ? -offset : offset};
}

} // namespace

std::string remove_colons(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ':') out.push_back(c);
  return out;
}

std::optional<std::int64_t> parse_iso_date(std::string_view date) {
  const auto fields = split(date, '-');
  if (fields.size() != 3) return std::nullopt;
  const auto year = parse_unsigned<std::int64_t>(fields[0]);
  const auto month = parse_unsigned<std::uint32_t>(fields[1]);
  const auto day = parse_unsigned<std::uint32_t>(fields[2]);
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

  // Days since the epoch in the proleptic Gregorian calendar, the year taken
  // to start on 1 March so that a leap day ends it.
  const std::int64_t y = *month <= 2 ? *year - 1 : *year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t m = *month > 2 ? *month - 3 : *month + 9;
  const std::int64_t day_of_year = (153 * m + 2) / 5 + *day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const auto era_days = multiply(era, 146097);
  if (!era_days) return std::nullopt;
  const auto days = add(*era_days, day_of_era - 719468);
  if (!days) return std::nullopt;
  return multiply(*days, kSecondsPerDay);
}

std::optional<IsoSeconds> parse_iso_seconds(std::string_view field) {
  const auto dot = field.find('.');
  if (dot == std::string_view::npos) {
    const auto whole = parse_signed(field);
    if (!whole) return std::nullopt;
    return IsoSeconds{*whole, 0};
  }
  const auto whole = parse_signed(field.substr(0, dot));
  const std::string_view digits = field.substr(dot + 1);
  if (!whole || !all_digits(digits)) return std::nullopt;
  const std::string_view kept = digits.substr(0, kMaxFractionDigits);
  double fraction = 0;
  double scale = 1;
  for (char c : kept) {
    fraction = fraction * 10 + (c - '0');
    scale *= 10;
  }
  return IsoSeconds{*whole, fraction / scale};
}

std::optional<double> parse_iso_arg(std::string_view text) {
  const auto t_at = text.find('T');
  if (t_at == std::string_view::npos) {
    const auto date = parse_iso_date(text);
    if (!date) return std::nullopt;
    return static_cast<double>(*date);
  }
  const auto date = parse_iso_date(text.substr(0, t_at));
  if (!date) return std::nullopt;
  const auto offset = split_offset(text.substr(t_at + 1));
  if (!offset) return std::nullopt;

  const auto fields = split(offset->time_of_day, ':');
  if (fields.size() < 3) return std::nullopt;
  const auto hours = parse_signed(fields[0]);
  const auto minutes = parse_signed(fields[1]);
  const auto seconds = parse_iso_seconds(fields[2]);
  if (!hours || !minutes || !seconds) return std::nullopt;

  // Every step is checked: hours and minutes may be any 64-bit number.
  const auto hour_seconds = multiply(*hours, 3600);
  const auto minute_seconds = multiply(*minutes, 60);
  if (!hour_seconds || !minute_seconds) return std::nullopt;
  std::optional<std::int64_t> total = add(*date, offset->adjustment);
  for (std::int64_t part : {*hour_seconds, *minute_seconds, seconds->whole})
    if (total) total = add(*total, part);
  if (!total) return std::nullopt;
  return static_cast<double>(*total) + seconds->fraction;
}

Result<std::optional<double>> optional_time_arg(std::string_view name,
                                                const std::optional<std::string>& value) {
  if (!value) return std::optional<double>();
  const std::string_view trimmed = text::unicode_trim(*value);
  if (trimmed.empty()) return std::optional<double>();
  if (auto instant = parse_iso_arg(trimmed)) return instant;
  return fail("Invalid `{}`: expected an ISO 8601 date or time, e.g. 2026-11-19 or "
              "2026-11-19T09:30:00Z",
              name);
}

} // namespace vorma::app::mcp_server
