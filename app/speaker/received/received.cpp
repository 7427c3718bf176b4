#include "app/speaker/received/received.h"

// Placeholder until this module is built.
namespace vorma::app::speaker {

void ReceivedCandidates::forget_meeting(std::string_view) {}

void attribute_received_meetings(AppHandle& app) {}

std::vector<std::string> candidate_ids(const std::vector<RosterEntry>& entries) { return {}; }

Result<StoredCandidates> store_received_candidates(ReceivedCandidates& received,
                                                   database::Connection& conn,
                                                   std::string_view meeting_id,
                                                   std::vector<RosterEntry> candidates) {
  return fail("not built yet");
}

Result<std::vector<RosterEntry>> received_candidates_for(ReceivedContext& context,
                                                         database::Connection& conn,
                                                         std::string_view meeting_id) {
  return fail("not built yet");
}

std::optional<TakenCandidate> take_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id) {
  return {};
}

bool drop_received_candidate(ReceivedCandidates& received, std::string_view meeting_id,
                             std::string_view speaker_id) {
  return false;
}

void dismiss_received_candidate(ReceivedCandidates& received, AppHandle& app,
                                std::string_view meeting_id, std::string_view speaker_id) {}

bool dismiss_meeting_candidate(AppHandle& app, std::string_view meeting_id,
                               std::string_view speaker_id) {
  return false;
}

} // namespace vorma::app::speaker
