/*
 * Carries out both removals in the same pattern: read the arguments, make sure state and library
 * are available, let the store do the change in one blocking call, then announce from the outcome
 * it returns. A failed store call returns before the first announcement, so windows hear nothing
 * of a change that did not happen. The outcome decides which optional events go out and whether
 * the meeting chrome is invalidated. The two commands send their events in different orders.
 */
#include "app/speaker/commands/speaker_removal.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/store/participant_commands.h"
#include "app/speaker/store/speaker_lifecycle.h"
#include "app/speaker/store/unassign.h"

namespace vorma::app::speaker::commands {
namespace {

using database::DbDomain;

// The live roster's suggestion of the speaker went with it: the front end
// drops the card it shows.
void announce_dropped_candidate(AppHandle& app,
                                const std::optional<store::LiveRosterRemoval>& removal,
                                std::string_view speaker_id) {
  // Silent in two cases: the removal did not touch the live roster, or the speaker was there as
  // something other than a suggestion, so no card is showing.
  if (!removal || !removal->was_candidate) return;
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = removal->meeting_id;
  payload["speakerId"] = std::string(speaker_id);
  (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
}

// Takes the list by value so it can append. The chrome domain therefore comes last, and only when
// a channel lock changed.
void invalidate(AppHandle& app, std::vector<DbDomain> domains, bool locks_changed) {
  if (locks_changed) domains.push_back(DbDomain::MeetingChrome);
  database::emit_db_invalidated(app, domains);
}

} // namespace

CommandResult db_delete_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto reassign_to, call.optional_arg<std::string>("reassignTo"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  // Only the failure matters here: without an open library the command ends before the store is
  // asked. The store works from `state`, so the pool is not kept.
  VORMA_TRY(call.library());
  AppHandle& app = call.app();

  VORMA_ASSIGN_OR_RETURN(store::DeleteSpeakerOutcome outcome,
                         run_blocking<store::DeleteSpeakerOutcome>(app, [&] {
                           return store::delete_speaker(*state, speaker_id, reassign_to);
                         }));

  // Moves the id list out of the outcome, so `people_title_meeting_ids` must not be read after
  // this.
  meetings::refresh_people_title(app, std::move(outcome.people_title_meeting_ids));
  invalidate(app,
             {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::Speakers, DbDomain::SpeakerGroups,
              DbDomain::Transcript, DbDomain::Insights},
             outcome.lost_roster);
  // The speaker's name leaves the running engine's vocabulary (a merge's
  // target may bring its own in).
  refresh_engine_vocabulary_async(app);
  // A plain merge leaves both lists empty and sends no batch; windows then learn of the moved
  // lines from the invalidation alone. The test has to come before the moves below, which empty
  // the lists.
  if (!outcome.assignments.empty() || !outcome.unassigned_segment_ids.empty()) {
    OrderedJson payload = OrderedJson::object();
    payload["assignments"] = std::move(outcome.assignments);
    payload["unassignments"] = std::move(outcome.unassigned_segment_ids);
    (void)database::emit_to_windows(app, "speaker:batch_assigned", payload);
  }
  announce_dropped_candidate(app, outcome.live_roster, speaker_id);
  return OrderedJson();
}

CommandResult db_bulk_unassign_speaker_segments_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_TRY(call.library());
  AppHandle& app = call.app();

  // Read before the change: only the recording's own matchers and roster follow it.
  const bool is_live = store::meeting_is_live(app, meeting_id);
  VORMA_ASSIGN_OR_RETURN(
      store::BulkUnassignOutcome outcome, run_blocking<store::BulkUnassignOutcome>(app, [&] {
        // `is_live` tells the store whether the live matchers and roster belong to this meeting;
        // for a finished meeting they stay as they are.
        return store::bulk_unassign_speaker_segments(*state, speaker_id, meeting_id, is_live);
      }));

  announce_dropped_candidate(app, outcome.live_roster, speaker_id);
  OrderedJson reassigned = OrderedJson::object();
  reassigned["meetingId"] = meeting_id;
  reassigned["fromSpeakerId"] = speaker_id;
  // Null as the target means that the lines went to nobody.
  reassigned["toSpeakerId"] = nullptr;
  reassigned["toSpeakerLabel"] = nullptr;
  (void)database::emit_to_windows(app, "speaker:reassigned", reassigned);
  // Limited to this meeting, while a delete refreshes the vocabulary without naming one.
  refresh_vocabulary_for_meeting_async(app, meeting_id);
  meetings::refresh_people_title(app, {meeting_id});
  invalidate(app,
             {DbDomain::Meetings, DbDomain::Upcoming, DbDomain::Speakers, DbDomain::Participants,
              DbDomain::Transcript},
             outcome.lock_released);
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
