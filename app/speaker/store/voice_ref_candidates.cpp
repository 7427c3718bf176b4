#include "app/speaker/store/voice_ref_candidates.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

OrderedJson voice_ref_candidate_json(const VoiceRefCandidate& candidate) { return {}; }

Result<std::vector<VoiceRefCandidate>> fetch_voice_ref_candidates(database::DbPool& pool,
                                                                  const HistoryClipContext& clips,
                                                                  std::string_view speaker_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
