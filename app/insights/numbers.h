// The number rules every insights figure shares: comparisons in the IEEE 754
// total order (so NaN and -0 sort deterministically), the median and
// percentiles over that order, and reals that are not finite written to JSON
// as null.
//
//   std::optional<double> typical = median(lengths);
//   out["seconds"] = json_number(typical_or_nan);
#pragma once

#include <compare>
#include <optional>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app::insights {

// a < b in the IEEE 754 total order.
inline bool total_less(double a, double b) {
  return std::strong_order(a, b) == std::strong_ordering::less;
}
// a > b in the IEEE 754 total order.
inline bool total_greater(double a, double b) { return total_less(b, a); }

// Sorts ascending in the total order.
void sort_total(std::vector<double>& values);

// The middle value (odd count) or the mean of the two middle values (even
// count) after sorting in the total order; nothing for an empty list.
std::optional<double> median(std::vector<double> values);

// The percentile at fraction `q` of a list sorted ascending and not empty:
// linear between the neighbours of position (n - 1) * q.
double quantile(const std::vector<double>& sorted, double q);

// A real as JSON: null when it is not finite.
OrderedJson json_number(double value);
OrderedJson json_number(const std::optional<double>& value);

} // namespace vorma::app::insights
