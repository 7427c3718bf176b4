// The timing figures the built-in local model server reports at the end of a
// streamed answer, how they are stored in an activity row's details, and the
// speed estimate one answer's figures give.
//
//   auto timings = parse_stream_timings(details["timings"]);
//   if (timings) seconds = reference_hour_seconds(*timings);   // an hour of meeting
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::activity {

struct StreamTimings {
  std::optional<std::uint64_t> prompt_n = std::nullopt; // prompt tokens evaluated
  std::optional<double> prompt_per_second = std::nullopt;
  std::optional<std::uint64_t> predicted_n = std::nullopt; // tokens generated
  std::optional<double> predicted_per_second = std::nullopt;
  std::optional<std::uint64_t> cache_n =
      std::nullopt; // prompt tokens reused from the server's cache

  bool operator==(const StreamTimings&) const = default;
};

// Reads an object with the keys "prompt_n", "prompt_per_second",
// "predicted_n", "predicted_per_second", "cache_n" (each may be absent or
// null; other keys are ignored) or an array of exactly those five values in
// that order. Counts are non-negative integers, speeds numbers. Errors name
// the figure: "invalid type for `prompt_n`: expected a non-negative integer".
Result<StreamTimings> parse_stream_timings(const Json& value);

// The details text of a local completion's row:
// {"timings":{"cache_n":..,"predicted_n":..,"predicted_per_second":..,"prompt_n":..,"prompt_per_second":..}}
// with null for an absent figure and for a speed that is not finite.
std::string timings_details_text(const StreamTimings& timings);

// Seconds the model would need to summarise an hour of meeting (read 18000
// prompt tokens, write 800): present only for a sample of at least 2000
// prompt tokens and 64 generated ones with both speeds above zero.
std::optional<double> reference_hour_seconds(const StreamTimings& timings);

} // namespace vorma::app::activity
