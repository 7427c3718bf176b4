/*
 * Carries out three edits made by the user: storing a new speaker, changing a speaker's label and
 * taking the speaker off one line. A handler reads its arguments and the library pool, runs its
 * store call through run_blocking and goes on only when that succeeded, so a failed write returns
 * its error before any event goes out. After the write the specific event is emitted first and the
 * invalidation second; rename and unassign then refresh the people titles. The result of the
 * specific emit is dropped, so a failed emit does not turn a stored edit into an error.
 */
#include "app/speaker/commands/speakers.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/unassign.h"
#include "app/speaker/user_commands.h"
#include "vorma-core/ids.h"

namespace vorma::app::speaker::commands {

CommandResult db_create_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto label, call.arg<std::string>("label"));
  // A nameless speaker could not be told apart from the others; rename refuses the same.
  VORMA_TRY(validate_speaker_label(label));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  store::Speaker speaker;
  speaker.id = new_uuid_v4();
  // This is the argument as given, not the trimmed text that validation returns, so " Pad " keeps
  // its spaces.
  speaker.label = std::move(label);
  // The colour is derived from the id, so the id has to be set first.
  speaker.color = store::default_speaker_color(speaker.id);
  VORMA_TRY(
      run_blocking(app, [&] { return store::upsert_speaker(*pool, speaker.id, speaker.label); }));

  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = speaker.id;
  payload["label"] = optional_json(speaker.label);
  payload["color"] = speaker.color;
  (void)database::emit_to_windows(app, "speaker:created", payload);
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  return serialize_speaker(speaker);
}

CommandResult db_rename_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto raw, call.arg<std::string>("label"));
  // From here on only the validated label is used: "  Annie\t" is stored, cached and announced as
  // "Annie".
  VORMA_ASSIGN_OR_RETURN(auto label, validate_speaker_label(raw));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  VORMA_TRY(run_blocking(app, [&] {
    // Both matchers are passed along with the pool because each caches labels; when the row cannot
    // be updated, they keep the old name.
    return store::rename_speaker(*state->active_matcher, *state->candidate_matcher, *pool,
                                 speaker_id, label);
  }));

  OrderedJson payload = OrderedJson::object();
  payload["speakerId"] = speaker_id;
  payload["label"] = label;
  (void)database::emit_to_windows(app, "speaker:renamed", payload);
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  // A live recording boosts the new name from now on.
  refresh_engine_vocabulary_async(app);
  meetings::refresh_people_titles_by_speaker(app, speaker_id);
  return OrderedJson();
}

CommandResult db_unassign_segment_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();
  // A pick still waiting for the line to be stored would put the speaker back.
  (void)forget_live_pick(*state->live_picks, segment_id);
  VORMA_TRY(run_blocking(app, [&] { return store::unassign_segment_speaker(*pool, segment_id); }));

  OrderedJson payload = OrderedJson::object();
  payload["segmentId"] = segment_id;
  (void)database::emit_to_windows(app, "speaker:unassigned", payload);
  database::emit_db_invalidated(app,
                                {database::DbDomain::Insights, database::DbDomain::UnclaimedLines});
  // Refreshed by segment, since the handler knows the line's id but not its meeting.
  meetings::refresh_people_titles_by_segment(app, segment_id);
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
