/*
 * Serves the commands for looking through voice references and the clips that could become one.
 * Each handler follows the same path: read the arguments, obtain the library pool, run the store
 * call through run_blocking, and turn the rows into JSON. Commands that offer clips also build a
 * clip context first. Marking a reference as reviewed is the only command here that announces a
 * change; the others just return what they read.
 */
#include "app/speaker/commands/voice_ref_review.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/commands/live_audio.h"
#include "app/speaker/store/review_queue.h"
#include "app/speaker/store/voice_ref_candidates.h"
#include "app/speaker/store/voice_refs.h"

namespace vorma::app::speaker::commands {
namespace {

// Keeps the order of the items, and an empty vector gives an empty array rather than null.
template <class T, class ToJson>
OrderedJson json_list(const std::vector<T>& items, ToJson to_json) {
  OrderedJson list = OrderedJson::array();
  for (const T& item : items)
    list.push_back(to_json(item));
  return list;
}

// Where the clips are cut from; the live meeting is read before the blocking
// work starts, so a recording that starts meanwhile only changes the source.
Result<HistoryClipContext> clip_context(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  return HistoryClipContext{state->voicerefs_dir, live_clip_source(call.app())};
}

} // namespace

CommandResult db_get_voice_references_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(auto refs,
                         run_blocking<std::vector<store::VoiceReferenceInfo>>(call.app(), [&] {
                           return store::fetch_voice_references(*pool, speaker_id);
                         }));
  return json_list(refs, store::voice_reference_info_json);
}

CommandResult db_list_unreviewed_voice_refs_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // No meeting is given, so this asks across the library; db_meeting_voices_command calls the same
  // function with a meeting id.
  VORMA_ASSIGN_OR_RETURN(auto refs,
                         run_blocking<std::vector<store::UnreviewedVoiceRef>>(call.app(), [&] {
                           return store::fetch_unreviewed_voice_refs(*pool, std::nullopt);
                         }));
  return json_list(refs, store::unreviewed_voice_ref_json);
}

CommandResult db_mark_voice_ref_reviewed_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto slot, call.arg<std::int32_t>("slot"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // A failed update returns here, so the event below is sent only after the mark has been stored.
  VORMA_TRY(run_blocking(call.app(),
                         [&] { return store::mark_voice_ref_reviewed(*pool, speaker_id, slot); }));
  database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  return OrderedJson();
}

CommandResult db_list_voice_ref_candidates_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  // Must stay outside the blocking lambda, so that the live source is settled before the work
  // starts.
  VORMA_ASSIGN_OR_RETURN(HistoryClipContext clips, clip_context(call));
  VORMA_ASSIGN_OR_RETURN(auto offered,
                         run_blocking<std::vector<store::VoiceRefCandidate>>(call.app(), [&] {
                           return store::fetch_voice_ref_candidates(*pool, clips, speaker_id);
                         }));
  return json_list(offered, store::voice_ref_candidate_json);
}

CommandResult db_list_unassigned_clips_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(HistoryClipContext clips, clip_context(call));
  // Without a meeting id the library-wide cap applies; the query for a single meeting uses its own
  // cap.
  VORMA_ASSIGN_OR_RETURN(auto listed,
                         run_blocking<std::vector<store::UnassignedClip>>(call.app(), [&] {
                           return store::fetch_unassigned_eligible_segments(
                               *pool, clips, std::nullopt, store::kLibraryClipCap);
                         }));
  return json_list(listed, store::unassigned_clip_json);
}

CommandResult db_meeting_voices_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(HistoryClipContext clips, clip_context(call));
  // Carries both lists out of one blocking job, which can return only a single value.
  struct Voices {
    std::vector<store::UnassignedClip> clips;
    std::vector<store::UnreviewedVoiceRef> prints;
  };
  VORMA_ASSIGN_OR_RETURN(
      Voices voices, run_blocking<Voices>(call.app(), [&]() -> Result<Voices> {
        const std::optional<std::string> meeting(meeting_id);
        Voices found;
        // If either read fails the whole command fails, so a caller does not receive one list
        // without the other.
        VORMA_ASSIGN_OR_RETURN(found.clips, store::fetch_unassigned_eligible_segments(
                                                *pool, clips, meeting, store::kMeetingClipCap));
        VORMA_ASSIGN_OR_RETURN(found.prints, store::fetch_unreviewed_voice_refs(*pool, meeting));
        return found;
      }));
  // Both keys are set even when their lists are empty, so a reader finds an array under each.
  OrderedJson json = OrderedJson::object();
  json["clips"] = json_list(voices.clips, store::unassigned_clip_json);
  json["prints"] = json_list(voices.prints, store::unreviewed_voice_ref_json);
  return json;
}

} // namespace vorma::app::speaker::commands
