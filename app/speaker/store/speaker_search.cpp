/*
 * Builds the search condition as text that holds numbered placeholders and no search words; the
 * caller binds one LIKE pattern per number.
 */
#include "app/speaker/store/speaker_search.h"

#include <fmt/format.h>

namespace vorma::app::speaker::store {

std::string speaker_search_condition(std::size_t patterns) {
  if (patterns == 0) return "0";
  std::string condition = "(";
  for (std::size_t n = 1; n <= patterns; ++n) {
    if (n > 1) condition += " AND ";
    // Using the same number twice lets one bound value serve label and addresses. COALESCE turns a
    // missing label into an empty text.
    condition += fmt::format("(COALESCE(s.label, '') LIKE ?{0} ESCAPE '\\'\n"
                             "OR EXISTS (\n"
                             "SELECT 1 FROM speaker_email se\n"
                             "WHERE se.speakerId = s.id AND se.email LIKE ?{0} ESCAPE '\\'\n"
                             "))",
                             n);
  }
  condition += ')';
  return condition;
}

} // namespace vorma::app::speaker::store
