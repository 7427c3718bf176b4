/*
 * Each command reads its arguments, runs the database and matching work through run_blocking and
 * shapes the result as JSON. The ranking is computed by the store and only passed on here. The
 * preview asks the planner whether the line would become a voice reference, measures its distance
 * to the target on a matcher built for the call, then runs the re-match sweep and counts its
 * changes. Planning comes before the sweep because a line that would seed takes part in it as a
 * transient reference.
 */
#include "app/speaker/commands/ranking.h"

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/ranking.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_refs/plan.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/transcript/segments.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker::commands {
namespace {

// Without audio the planner can only say that the line would fill a slot
// once its clip is cut at commit time, or that it skips.
bool would_seed(database::DbPool& pool, const transcript::Segment& line,
                std::string_view speaker_id) {
  const auto planned = plan_voice_reference(pool, line, speaker_id, std::nullopt);
  if (std::holds_alternative<PlannedVoiceReference>(planned)) return true;
  // Anything but a planned reference is taken to be a skip reason. NoCarveableAudio counts as yes,
  // since no clip was handed in; with other reasons, such as a line that is too short or a target
  // without a free slot, nothing is seeded.
  return std::get<PlanSkipReason>(planned) == PlanSkipReason::NoCarveableAudio;
}

} // namespace

OrderedJson reassignment_preview_json(const ReassignmentPreview& preview) {
  OrderedJson json = OrderedJson::object();
  json["willSeedVoiceRef"] = preview.will_seed_voice_ref;
  json["cascadeReassignCount"] = preview.cascade_reassign_count;
  json["cascadeToTargetCount"] = preview.cascade_to_target_count;
  json["cascadeUnassignCount"] = preview.cascade_unassign_count;
  // Without a distance the value is a default OrderedJson, which is written as null, so the key is
  // present either way.
  json["targetDistance"] = preview.target_distance
                               ? transcript::single_precision_json(*preview.target_distance)
                               : OrderedJson();
  return json;
}

Result<ReassignmentPreview> preview_segment_reassignment(database::DbPool& pool,
                                                         std::string_view segment_id,
                                                         std::string_view speaker_id) {
  VORMA_ASSIGN_OR_RETURN(auto found, transcript::fetch_segment(pool, segment_id));
  if (!found) return fail("Segment {} not found", segment_id);
  const transcript::Segment& line = *found;

  ReassignmentPreview preview;
  preview.will_seed_voice_ref = would_seed(pool, line, speaker_id);

  // A matcher of this call only: the live banks stay as they are.
  std::shared_ptr<SpeakerMatcher> working =
      meeting_matcher_with_speaker(pool, line.meeting_id, speaker_id);
  // Stays empty for a line without an embedding; the distance is then skipped and target_distance
  // stays unset.
  std::vector<float> embedding;
  if (line.embedding) embedding = inference::embedding_from_blob(*line.embedding);
  if (!embedding.empty()) {
    const std::array<std::string, 1> target{std::string(speaker_id)};
    // With one name in the list, the nearest distance is the target's own.
    preview.target_distance = nearest_in_list(*working, embedding, target).distance;
  }

  // As the commit does: the seeded line already speaks for the target.
  std::vector<TransientReference> transients;
  // The embedding is moved out here, so the distance above has to be taken first. It also means
  // that a target without stored references reports no distance, even when this very line would
  // become its first one.
  if (preview.will_seed_voice_ref)
    transients.push_back(
        {std::string(speaker_id), std::move(embedding), store::speaker_label(pool, speaker_id)});
  VORMA_ASSIGN_OR_RETURN(auto lines,
                         transcript::fetch_meeting_segments(pool, line.meeting_id,
                                                            transcript::kSegmentColumns, false));
  // Nothing has been written, so the stored line still has its old speaker. The guards carry the
  // move into the sweep instead.
  RematchGuards guards = anchored_segment_ids(pool, line.meeting_id);
  pin_reassigned_segment(pool, guards, segment_id, speaker_id);
  for (const SweepChange& change :
       rematch_sweep(*working, line.meeting_id, lines, segment_id, transients, guards)) {
    // Three lines moving, two of them to the target, plus one losing its speaker, give 3, 2 and 1.
    if (const auto* moved = std::get_if<SweepReassign>(&change)) {
      ++preview.cascade_reassign_count;
      if (moved->speaker_id == speaker_id) ++preview.cascade_to_target_count;
    } else if (std::holds_alternative<SweepUnassign>(change)) {
      ++preview.cascade_unassign_count;
    }
  }
  return preview;
}

CommandResult db_rank_speakers_for_segment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // The lambda borrows pool and segment_id from this frame, which works because run_blocking hands
  // back the finished result before the frame ends.
  VORMA_ASSIGN_OR_RETURN(auto ranking, run_blocking<store::SegmentSpeakerRanking>(call.app(), [&] {
                           return store::rank_speakers_for_segment(*pool, segment_id);
                         }));
  return store::segment_speaker_ranking_json(ranking);
}

CommandResult db_preview_segment_reassignment_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto preview, run_blocking<ReassignmentPreview>(call.app(), [&] {
                           return preview_segment_reassignment(*pool, segment_id, speaker_id);
                         }));
  return reassignment_preview_json(preview);
}

} // namespace vorma::app::speaker::commands
