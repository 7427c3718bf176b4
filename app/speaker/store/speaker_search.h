// The SQL condition that finds speakers by the words of a search: every word
// must occur in the label or in one of the speaker's bound addresses (the
// patterns come from `like_patterns_for_query`, app/transcript/transcript_search.h).
//
//   auto patterns = transcript::like_patterns_for_query(query);
//   auto where = "WHERE " + speaker_search_condition(patterns.size());   // ?1..?n
#pragma once

#include <cstddef>
#include <string>

namespace vorma::app::speaker::store {

// Over the alias `s`; "0" (matches nothing) for no pattern.
std::string speaker_search_condition(std::size_t patterns);

} // namespace vorma::app::speaker::store
