/*
 * Sorting, median, percentile interpolation and JSON conversion for doubles. median sorts its own
 * copy through sort_total, while quantile relies on the caller having sorted the list.
 */
#include "app/insights/numbers.h"

#include <algorithm>
#include <cmath>

namespace vorma::app::insights {

void sort_total(std::vector<double>& values) {
  std::sort(values.begin(), values.end(), total_less);
}

std::optional<double> median(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  sort_total(values);
  const std::size_t n = values.size();
  if (n % 2 == 1) return values[(n - 1) / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

double quantile(const std::vector<double>& sorted, double q) {
  // For five values and q = 0.1 the position is 0.4, so the result lies 40% of the way from the
  // first value to the second. A whole position makes lo equal hi.
  const double position = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(position));
  const auto hi = static_cast<std::size_t>(std::ceil(position));
  return sorted[lo] + (position - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

OrderedJson json_number(double value) {
  return std::isfinite(value) ? OrderedJson(value) : OrderedJson(nullptr);
}

OrderedJson json_number(const std::optional<double>& value) {
  return value ? json_number(*value) : OrderedJson(nullptr);
}

} // namespace vorma::app::insights
