/*
 * Converts a completion's timing figures between JSON and StreamTimings and derives a time
 * estimate from them. Parsing accepts a keyed object or a positional array and yields optional
 * figures; writing produces the keyed form under "timings", which the parser can read back once
 * that member is looked up. A missing figure is carried as an empty optional throughout, and only
 * the estimate insists on having it.
 */
#include "app/activity/stream_timings.h"

#include <cmath>
#include <string_view>

namespace vorma::app::activity {
namespace {

Result<std::optional<std::uint64_t>> read_count(const Json& value, std::string_view name) {
  if (value.is_null()) return std::nullopt;
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // A Json built from a signed C++ integer is not flagged unsigned, so non-negative values of that
  // sort are accepted here. Negative numbers and fractions, even 3.0, reach the error.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return fail("invalid type for `{}`: expected a non-negative integer", name);
}

Result<std::optional<double>> read_speed(const Json& value, std::string_view name) {
  if (value.is_null()) return std::nullopt;
  // Whole numbers count as speeds too: 100 reads as 100.0.
  if (value.is_number()) return value.get<double>();
  return fail("invalid type for `{}`: expected a number", name);
}

Json count_json(const std::optional<std::uint64_t>& count) {
  return count ? Json(*count) : Json(nullptr);
}

Json speed_json(const std::optional<double>& speed) {
  // JSON has no way to write infinity or NaN, so such a speed is stored as null.
  return speed && std::isfinite(*speed) ? Json(*speed) : Json(nullptr);
}

} // namespace

Result<StreamTimings> parse_stream_timings(const Json& value) {
  // Static because `figure` returns a reference to it for an absent key.
  static const Json kNull;
  auto figure = [&](std::string_view name, std::size_t position) -> const Json& {
    // Indexed without a bounds check, so `figure` may be called only after the length check below.
    if (value.is_array()) return value[position];
    auto it = value.find(name);
    return it == value.end() ? kNull : *it;
  };
  if (value.is_array()) {
    // An array has no keys to show which figure is missing, so a short or long one is refused,
    // while an object may leave any key out.
    if (value.size() != 5)
      return fail("invalid length {}, expected 5 timing figures", value.size());
  } else if (!value.is_object()) {
    return fail("invalid type: {}, expected the timing figures", value.type_name());
  }

  StreamTimings timings;
  // The figures are read in array order and the first bad one returns its error, so the later ones
  // go unchecked.
  VORMA_ASSIGN_OR_RETURN(auto prompt_n, read_count(figure("prompt_n", 0), "prompt_n"));
  VORMA_ASSIGN_OR_RETURN(auto prompt_speed,
                         read_speed(figure("prompt_per_second", 1), "prompt_per_second"));
  VORMA_ASSIGN_OR_RETURN(auto predicted_n, read_count(figure("predicted_n", 2), "predicted_n"));
  VORMA_ASSIGN_OR_RETURN(auto predicted_speed,
                         read_speed(figure("predicted_per_second", 3), "predicted_per_second"));
  VORMA_ASSIGN_OR_RETURN(auto cache_n, read_count(figure("cache_n", 4), "cache_n"));
  timings.prompt_n = prompt_n;
  timings.prompt_per_second = prompt_speed;
  timings.predicted_n = predicted_n;
  timings.predicted_per_second = predicted_speed;
  timings.cache_n = cache_n;
  return timings;
}

std::string timings_details_text(const StreamTimings& timings) {
  // Json keeps its keys sorted, which is the byte order the log writes.
  Json figures = {
      {"cache_n", count_json(timings.cache_n)},
      {"predicted_n", count_json(timings.predicted_n)},
      {"predicted_per_second", speed_json(timings.predicted_per_second)},
      {"prompt_n", count_json(timings.prompt_n)},
      {"prompt_per_second", speed_json(timings.prompt_per_second)},
  };
  return Json{{"timings", std::move(figures)}}.dump();
}

std::optional<double> reference_hour_seconds(const StreamTimings& timings) {
  // The minimums are inclusive: exactly 64 generated and 2000 prompt tokens are enough.
  if (!timings.predicted_n || *timings.predicted_n < 64) return std::nullopt;
  if (!timings.prompt_n || *timings.prompt_n < 2000) return std::nullopt;
  // Written as !(x > 0) so that NaN is turned away as well, which x <= 0 would let through; it
  // also keeps zero out of the divisions.
  if (!timings.prompt_per_second || !(*timings.prompt_per_second > 0)) return std::nullopt;
  if (!timings.predicted_per_second || !(*timings.predicted_per_second > 0)) return std::nullopt;
  // At 90 tokens/s for the prompt and 8 for the answer this is 200 + 100 = 300 seconds.
  return 18000.0 / *timings.prompt_per_second + 800.0 / *timings.predicted_per_second;
}

} // namespace vorma::app::activity
