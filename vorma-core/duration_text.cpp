/*
 * Formats by integer division and remainder, so no digit is lost to floating-point rounding. The
 * sign is split off first, then the largest unit that fits supplies the divisor for the whole part
 * and the fraction.
 */
#include "vorma-core/duration_text.h"

#include <cstdint>

#include <fmt/core.h>

namespace vorma {

namespace {

// `whole` units and `fraction` of `fraction_units` sub-units, with the
// fraction's significant digits only.
std::string decimal(std::int64_t whole, std::int64_t fraction, std::int64_t fraction_units,
                    const char* suffix) {
  std::string text = fmt::format("{}", whole);
  if (fraction > 0) {
    // Adding fraction_units keeps leading zeros: 1 of 1,000,000 becomes "1000001", and cutting the
    // first digit leaves "000001".
    std::string digits = fmt::format("{}", fraction_units + fraction).substr(1);
    while (!digits.empty() && digits.back() == '0')
      digits.pop_back();
    text += '.';
    text += digits;
  }
  return text + suffix;
}

} // namespace

std::string duration_text(std::chrono::nanoseconds duration) {
  std::int64_t ns = duration.count();
  std::string sign;
  if (ns < 0) {
    sign = "-";
    ns = -ns;
  }
  if (ns >= 1'000'000'000)
    return sign + decimal(ns / 1'000'000'000, ns % 1'000'000'000, 1'000'000'000, "s");
  if (ns >= 1'000'000) return sign + decimal(ns / 1'000'000, ns % 1'000'000, 1'000'000, "ms");
  if (ns >= 1'000) return sign + decimal(ns / 1'000, ns % 1'000, 1'000, "\u00b5s");
  return sign + fmt::format("{}ns", ns);
}

} // namespace vorma
