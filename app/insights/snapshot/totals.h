// The change of one period's totals against the period before it.
#pragma once

#include "app/insights/snapshot/breakdowns.h"

namespace vorma::app::insights {

// Relative changes of the counts and sums (null when the previous value is
// 0) and the change of the user's share in percentage points (null when
// either share is).
InsightDeltas compute_deltas(const InsightTotals& current, const InsightTotals& previous);

} // namespace vorma::app::insights
