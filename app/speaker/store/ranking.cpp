#include "app/speaker/store/ranking.h"

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/voice_refs.h"
#include "app/transcript/segments.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::store {
namespace {

// Every speaker with at least one reference; any row that cannot be read
// fails the read, so a ranking never silently misses a voice.
Result<std::vector<std::string>> all_speaker_ids_with_voice_refs(database::DbPool& pool) {
  constexpr std::string_view kQueryFailure = "Failed to query speaker ids with voice refs";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  auto stmt = (*writer)->prepare_cached("SELECT DISTINCT speakerId FROM voice_reference");
  if (!stmt)
    return fail("Failed to prepare all_speaker_ids_with_voice_refs: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("{}: {}", kQueryFailure, more.error().message);
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Failed to read speaker id row: {}", id.error().message);
    ids.push_back(std::move(*id));
  }
  return ids;
}

} // namespace

OrderedJson segment_speaker_ranking_json(const SegmentSpeakerRanking& ranking) {
  OrderedJson speakers = OrderedJson::array();
  for (const auto& ranked : ranking.speakers)
    speakers.push_back({{"speakerId", ranked.speaker_id},
                        {"distance", transcript::single_precision_json(ranked.distance)}});
  return {{"speakers", std::move(speakers)},
          {"basis", ranking.basis},
          {"removedSpeakerIds", ranking.removed_speaker_ids}};
}

Result<SegmentSpeakerRanking> rank_speakers_for_segment(database::DbPool& pool,
                                                        std::string_view segment_id) {
  VORMA_ASSIGN_OR_RETURN(auto segment, transcript::fetch_segment(pool, segment_id));
  if (!segment) return fail("Segment {} not found", segment_id);

  SegmentSpeakerRanking ranking;
  VORMA_ASSIGN_OR_RETURN(auto removed, removed_speaker_ids(pool, segment->meeting_id));
  ranking.removed_speaker_ids.assign(removed.begin(), removed.end()); // the set is ascending

  // A blob too short for one float decodes to nothing: no more usable than none.
  std::vector<float> embedding;
  if (segment->embedding) embedding = inference::embedding_from_blob(*segment->embedding);
  if (embedding.empty()) {
    ranking.basis = "no-embedding";
    return ranking;
  }

  VORMA_ASSIGN_OR_RETURN(auto ids, all_speaker_ids_with_voice_refs(pool));
  if (ids.empty()) {
    ranking.basis = "no-references";
    return ranking;
  }

  // A matcher of this request only: the live banks hold just the meeting's voices.
  SpeakerMatcher matcher;
  VORMA_TRY(load_matcher_for_speakers(matcher, pool, ids));
  for (auto& ranked : rank_cached_speakers(matcher, embedding))
    ranking.speakers.push_back({std::move(ranked.speaker_id), ranked.distance});
  ranking.basis = "ranked";
  return ranking;
}

} // namespace vorma::app::speaker::store
