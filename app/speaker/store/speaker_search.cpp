#include "app/speaker/store/speaker_search.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

std::string speaker_search_condition(std::size_t patterns) { return {}; }

} // namespace vorma::app::speaker::store
