// The insights snapshot as the front end reads it: one JSON object whose
// keys, and those of every nested object, come in a fixed order; reals that
// are not finite are null.
#pragma once

#include "app/insights/snapshot/breakdowns.h"
#include "vorma-core/json.h"

namespace vorma::app::insights {

OrderedJson insights_snapshot_json(const InsightsSnapshot& snapshot);

// One person object, as in `people` and `records.metMost`.
OrderedJson insight_person_json(const InsightPerson& person);

} // namespace vorma::app::insights
