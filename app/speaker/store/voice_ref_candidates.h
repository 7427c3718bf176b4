// Lines a speaker with a free voice-reference slot could give a new
// reference: recent, long and clean enough for a 7-second clip, and unlike
// the references already stored; at most six, the most different first.
//
//   VORMA_ASSIGN_OR_RETURN(auto offered, fetch_voice_ref_candidates(pool, clips, speaker_id));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/voice_refs/from_history.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

struct VoiceRefCandidate {
  std::string segment_id;
  std::string meeting_id;
  std::string sample_text;
  std::optional<std::string> meeting_title;
  double date = 0;
  double duration = 0; // of the clip that would be stored
  bool operator==(const VoiceRefCandidate&) const = default;
};

// {"segmentId","meetingId","meetingTitle","date","duration","sampleText"}.
OrderedJson voice_ref_candidate_json(const VoiceRefCandidate& candidate);

// Empty for a full speaker. Failures: the slot and reference reads' texts,
// "Failed to prepare fetch_voice_ref_candidates: {}", "Failed to query voice
// ref candidates: {}".
Result<std::vector<VoiceRefCandidate>> fetch_voice_ref_candidates(database::DbPool& pool,
                                                                  const HistoryClipContext& clips,
                                                                  std::string_view speaker_id);
// The same walk over the audio `open` gives for each meeting.
Result<std::vector<VoiceRefCandidate>> fetch_voice_ref_candidates(database::DbPool& pool,
                                                                  const MeetingClipOpener& open,
                                                                  std::string_view speaker_id);

} // namespace vorma::app::speaker::store
