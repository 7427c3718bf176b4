// Placeholder until the prompt candidates land.
#include "app/engine/persistence/prompt_candidates.h"

namespace vorma::app::engine {
std::vector<meetings::Meeting> prompt_candidates(database::DbPool&, double,
                                                 const settings::Settings&) {
  return {};
}
bool revalidate_prompt_candidate(database::DbPool&, double, std::string_view,
                                 const settings::CalendarVisibilitySettings&,
                                 const std::optional<std::string>&) {
  return false;
}
} // namespace vorma::app::engine
