#include "app/speaker/store/ranking.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

OrderedJson segment_speaker_ranking_json(const SegmentSpeakerRanking& ranking) { return {}; }

Result<SegmentSpeakerRanking> rank_speakers_for_segment(database::DbPool& pool,
                                                        std::string_view segment_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
