// Who a meeting expects to hear (the user, its participants, invitees bound
// by e-mail) and which frequent past speakers may turn up: the lists the
// session start loads the active and candidate matchers with.
//
//   CandidateSeeds seeds = seed_candidate_speakers(pool, meeting_id,
//   settings.known_speaker_suggestions);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_basics.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker {

struct CandidateSeeds {
  std::vector<std::string> expected; // user first; no repeats, no removed speakers
  std::vector<std::string> frequent; // not in `expected`; empty for Off
  bool operator==(const CandidateSeeds&) const = default;
};

// Never fails: a source that cannot be read is logged and counts as empty.
// Off (and Unknown) leave `frequent` empty.
CandidateSeeds seed_candidate_speakers(database::DbPool& pool, std::string_view meeting_id,
                                       settings::KnownSpeakerSuggestions level);

} // namespace vorma::app::speaker
