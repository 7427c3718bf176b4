#include "app/speaker/seed.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

CandidateSeeds seed_candidate_speakers(database::DbPool& pool, std::string_view meeting_id,
                                       settings::KnownSpeakerSuggestions level) {
  return {};
}

} // namespace vorma::app::speaker
