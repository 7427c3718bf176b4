// Every known voice ranked by how close it sounds to one line, for picking
// its speaker by hand; speakers removed from the line's meeting are listed
// apart so the picker can mark them.
//
//   VORMA_ASSIGN_OR_RETURN(auto ranking, rank_speakers_for_segment(pool, segment_id));
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::speaker::store {

struct RankedDistance {
  std::string speaker_id;
  float distance = 0;
  bool operator==(const RankedDistance&) const = default;
};

struct SegmentSpeakerRanking {
  std::vector<RankedDistance> speakers;         // nearest first; empty unless "ranked"
  std::string basis;                            // "ranked", "no-embedding" or "no-references"
  std::vector<std::string> removed_speaker_ids; // ascending
};

// {"speakers": [{"speakerId","distance"}], "basis", "removedSpeakerIds"}.
OrderedJson segment_speaker_ranking_json(const SegmentSpeakerRanking& ranking);

// On a matcher of its own. Failures: "Segment {} not found", "Failed to
// prepare all_speaker_ids_with_voice_refs: {}", "Failed to query speaker ids
// with voice refs: {}", "Failed to read speaker id row: {}", and the reads'.
Result<SegmentSpeakerRanking> rank_speakers_for_segment(database::DbPool& pool,
                                                        std::string_view segment_id);

} // namespace vorma::app::speaker::store
