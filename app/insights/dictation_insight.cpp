// The dictation bucket is not kept yet: nothing is written and the insert
// goes on.
#include "app/insights/dictation_insight.h"

namespace vorma::app::insights {

Status record_dictation_insight(database::Connection&, double, const std::optional<std::string>&,
                                std::int64_t, std::int64_t) {
  return {};
}

} // namespace vorma::app::insights
