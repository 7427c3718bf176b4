/*
 * Tags one speaker in each given meeting and re-matches that meeting's lines, one meeting after
 * another. The tag and its follow-up are separate jobs, so a failed follow-up has to be undone by
 * a second write. What the tag reports, whether a row was inserted and whether a removal was
 * lifted, decides what is counted and what a rollback restores.
 */
#include "app/speaker/store/add_to_meetings.h"

#include <memory>
#include <utility>

#include "app/commands/command_context.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/store/participant_commands.h"
#include "app/speaker/store/participants.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::commands::add_speaker_to_meetings";

Result<ParticipantInsert> tag_meeting(AppHandle& app, std::string_view meeting_id,
                                      std::string_view speaker_id) {
  // The state is asked for again at each meeting, and the copied shared pointer keeps the pool
  // alive until the job is done.
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  const std::shared_ptr<database::DbPool> pool = state->db;
  return run_blocking<ParticipantInsert>(
      app, [&] { return insert_participant_clearing_removal(*pool, meeting_id, speaker_id); });
}

// Deletes the new row and writes back the removal the tag lifted.
void roll_back_tag(AppHandle& app, std::string_view meeting_id, std::string_view speaker_id,
                   bool removal_cleared) {
  auto state = app.state();
  // Starts as a failure, so a library closed in the meantime is logged like any other failed
  // rollback.
  Status rolled = fail("The library database is not open");
  if (state && state->db) {
    const std::shared_ptr<database::DbPool> pool = state->db;
    rolled = run_blocking(app, [&] {
      return remove_meeting_participant(*pool, meeting_id, speaker_id, removal_cleared);
    });
  }
  if (!rolled)
    log::error(kTarget, "add_speaker_to_meetings: rollback failed for {}: {}", meeting_id,
               rolled.error().message);
}

} // namespace

AddToMeetingsResult add_speaker_to_meetings(AppHandle& app, std::string_view speaker_id,
                                            std::span<const std::string> meeting_ids) {
  AddToMeetingsResult result;
  for (const std::string& meeting_id : meeting_ids) {
    auto tagged = tag_meeting(app, meeting_id, speaker_id);
    if (!tagged) {
      log::error(kTarget, "add_speaker_to_meetings: tag failed for {}: {}", meeting_id,
                 tagged.error().message);
      result.failed_meeting_ids.push_back(meeting_id);
      continue;
    }
    // Read once, so the follow-up and the choice between keeping and undoing the tag go by the
    // same answer even if a recording starts or stops in between.
    const bool live = meeting_is_live(app, meeting_id);
    auto followed = add_participant_and_apply(app, meeting_id, speaker_id, tagged->inserted, live);
    if (followed) {
      // Only a new row counts as an updated meeting, while assigned lines count either way.
      if (tagged->inserted) ++result.meetings_updated;
      result.segments_assigned += *followed;
      continue;
    }
    if (live) {
      // The recording may hold the speaker in memory already.
      log::error(kTarget,
                 "add_speaker_to_meetings: rematch failed for active meeting {}, keeping tag to "
                 "avoid in-memory drift: {}",
                 meeting_id, followed.error().message);
      // The tag stays, so the meeting is counted and not listed as failed.
      if (tagged->inserted) ++result.meetings_updated;
      continue;
    }
    log::error(kTarget, "add_speaker_to_meetings: rematch failed for {}: {}", meeting_id,
               followed.error().message);
    result.failed_meeting_ids.push_back(meeting_id);
    // A participant row from before this call must survive, so only a row inserted here is rolled
    // back.
    if (!tagged->inserted) continue;
    roll_back_tag(app, meeting_id, speaker_id, tagged->removal_cleared);
    // The vocabulary may already carry the speaker's group terms.
    refresh_vocabulary_for_meeting_async(app, meeting_id);
  }
  return result;
}

CommandResult db_add_speaker_to_meetings_command(CommandContext& call) {
  // A missing or malformed argument ends the command before any meeting is touched; later failures
  // travel inside the answer.
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto meeting_ids, call.arg<std::vector<std::string>>("meetingIds"));
  const AddToMeetingsResult result = add_speaker_to_meetings(call.app(), speaker_id, meeting_ids);
  OrderedJson json = OrderedJson::object();
  json["meetingsUpdated"] = result.meetings_updated;
  json["segmentsAssigned"] = result.segments_assigned;
  json["failedMeetingIds"] = result.failed_meeting_ids;
  return json;
}

} // namespace vorma::app::speaker::store
