/*
 * Converts a whole float to the 64-bit integer it names and hands back any other value unchanged.
 */
#include "vorma-core/json_number.h"

#include <cmath>
#include <cstdint>

namespace vorma {

Json whole_number_as_integer(const Json& value) {
  if (!value.is_number_float()) return value;
  const double number = value.get<double>();
  // NaN and the infinities stay floats; the casts below need a finite value in range.
  if (!std::isfinite(number) || std::trunc(number) != number) return value;
  // 2^64 and -2^63 are exact doubles, so the bounds compare without rounding.
  constexpr double kUnsignedEnd = 18446744073709551616.0;
  constexpr double kSignedStart = -9223372036854775808.0;
  // -0.0 >= 0.0 holds, so negative zero takes this branch and becomes unsigned 0.
  if (number >= 0.0 && number < kUnsignedEnd) return Json(static_cast<std::uint64_t>(number));
  if (number < 0.0 && number >= kSignedStart) return Json(static_cast<std::int64_t>(number));
  return value;
}

} // namespace vorma
