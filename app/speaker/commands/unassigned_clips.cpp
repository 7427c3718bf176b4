/*
 * Applies the user's answer to a queued clip: give the line to an existing speaker, give it to a
 * newly made one, or record a verdict. Both naming commands go through identify_clip, which
 * commits the move in a transaction, stamps the learned reference if the clip was played, and then
 * lets apply_reassignment follow up with the events. Its result has three cases that callers must
 * keep apart: true for a moved line, false for a stale row, and an error when the move failed.
 * Dismissing does not touch the speaker and only writes the verdict.
 */
#include "app/speaker/commands/unassigned_clips.h"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/store/review_queue.h"
#include "app/speaker/store/speaker_lifecycle.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/user_commands.h"
#include "vorma-core/ids.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::commands {
namespace {

constexpr std::string_view kTarget = "vorma_app::commands::unassigned_clips";

} // namespace

Result<bool> identify_clip(AppHandle& app, std::string_view segment_id, std::string_view speaker_id,
                           bool reviewed) {
  VORMA_ASSIGN_OR_RETURN(
      auto outcome, reassign_segment_tx(app, ReassignOrigin::Identify, segment_id, speaker_id));
  // An empty outcome means the line is gone or already has a speaker, so there is nothing to stamp
  // or announce.
  if (!outcome) return false;

  // Stamped before the events below, so the new reference is announced
  // already reviewed and never reaches the review queue.
  if (reviewed && outcome->primary_created) {
    const store::VoiceReferenceInfo& ref = *outcome->primary_created;
    // The move committed, so the library is open.
    const std::shared_ptr<database::DbPool> pool = app.state()->db;
    const Status stamped = run_blocking(
        app, [&] { return store::mark_voice_ref_reviewed(*pool, ref.speaker_id, ref.slot); });
    if (!stamped) {
      const std::string& cause = stamped.error().message;
      // The prefix tells a task that did not complete from a store call that returned an error; in
      // both cases the move stands and the events still follow.
      if (cause.starts_with("Task join error: "))
        log::warn(kTarget, "identify: reviewed-stamp task join failed (non-fatal): {}", cause);
      else
        log::warn(kTarget, "identify: reviewed-stamp failed (non-fatal): {}", cause);
    }
  }

  apply_reassignment(app, segment_id, speaker_id, *outcome);
  return true;
}

CommandResult db_identify_unassigned_clip_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(bool reviewed, call.arg<bool>("reviewed"));
  // The bool is dropped on purpose: a stale row answers null just like a moved line.
  VORMA_TRY(identify_clip(call.app(), segment_id, speaker_id, reviewed));
  return OrderedJson();
}

CommandResult db_create_speaker_and_identify_clip_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto label, call.arg<std::string>("label"));
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(bool reviewed, call.arg<bool>("reviewed"));
  // Refused before anything is stored, as rename refuses a blank name.
  VORMA_TRY(validate_speaker_label(label));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // The queue's label is the user's as typed; the row takes the id's default colour.
  const std::string speaker_id = new_uuid_v4();
  VORMA_TRY(run_blocking(app, [&] {
    return store::upsert_speaker(*pool, speaker_id, std::optional<std::string>(label));
  }));

  // Held as a Result instead of returned at once, because the speaker stored above must be deleted
  // both after an error and for a stale row. If that delete fails, its error is the one returned.
  const Result<bool> moved = identify_clip(app, segment_id, speaker_id, reviewed);
  if (moved && *moved) return OrderedJson();

  // Nothing was moved to the new speaker: it must not linger in the library.
  VORMA_TRY(run_blocking(app, [&] { return store::delete_speaker_row(*pool, speaker_id); }));
  database::emit_db_invalidated(app, {database::DbDomain::Speakers});
  // With the speaker removed, a failed move still returns its own error, while a stale row passes
  // and answers null.
  VORMA_TRY(moved);
  return OrderedJson();
}

CommandResult db_dismiss_unassigned_clip_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto value, call.arg<Json>("verdict"));
  auto verdict = store::identify_verdict_from_json(value);
  if (!verdict)
    return fail("invalid args `verdict` for command `{}`: {}", call.command(),
                verdict.error().message);
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(bool changed, run_blocking<bool>(call.app(), [&] {
                           return store::dismiss_identify_verdict(*pool, segment_id, *verdict);
                         }));
  // Nothing changes when the line got a speaker meanwhile, and then no window needs to reload.
  if (changed) database::emit_db_invalidated(call.app(), {database::DbDomain::Speakers});
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
