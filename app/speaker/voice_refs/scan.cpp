#include "app/speaker/voice_refs/scan.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

OrderedJson scan_candidate_json(const ScanCandidate& candidate) { return {}; }

std::string_view scan_confidence_tier(float best_distance, std::uint64_t count) { return {}; }

Result<std::set<std::string, std::less<>>>
fetch_speaker_participation_meeting_ids(database::DbPool& pool, std::string_view speaker_id) {
  return fail("not built yet");
}

Result<std::vector<ScanCandidate>> scan_speaker_meetings(database::DbPool& pool,
                                                         std::string_view speaker_id,
                                                         const ScanProgress& progress) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker
