/*
 * Lists a meeting's open unclaimed-line questions and carries out the user's "yes" to one of them.
 * A "yes" is first turned into a plan by matching the requested ids against the questions as they
 * stand now, then run in two separate steps: a manual move of the anchor, then one transaction
 * that locks the rest. Each step announces its own changes before the next begins, and the closing
 * unclaimed-lines event comes last. A step that fails returns its error at once, so neither the
 * later steps nor that closing event happen, while finished steps stay.
 */
#include "app/speaker/commands/unclaimed.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/store/announcements.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_refs/unclaimed.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::commands {
namespace {

constexpr std::string_view kTarget = "vorma_app::commands::unclaimed";

// The longest kept line that is long enough to learn a voice from (a NaN
// length never is); the later of equals. Ids no longer stored never win.
std::optional<std::string> anchor_of(std::span<const std::string> kept,
                                     std::span<const transcript::Segment> lines) {
  std::optional<std::string> anchor;
  double longest = 0;
  for (const std::string& id : kept) {
    // An id can be in the question and yet missing here, because the question and the meeting's
    // lines are read by two separate calls.
    const auto line = std::ranges::find(lines, id, &transcript::Segment::id);
    if (line == lines.end()) continue;
    const double seconds = line->end_time - line->start_time;
    if (!(seconds >= kMinReferenceSeconds)) continue;
    // The >= lets a later equal replace an earlier one: with b and a both 8 s and requested in
    // that order, b is taken first and then a wins.
    if (!anchor || seconds >= longest) {
      anchor = id;
      longest = seconds;
    }
  }
  return anchor;
}

// One locking transaction for the rest; the lines it changed, announced as locked.
Result<AssignmentBatch> lock_rest(database::DbPool& pool, std::string_view speaker_id,
                                  std::span<const std::string> rest) {
  // Read once, before the updates, since every announced assignment carries the same label.
  const std::optional<std::string> label = store::speaker_label(pool, speaker_id);
  store::ReassignmentPlan plan;
  for (const std::string& id : rest)
    plan.updates.push_back(store::LockedUpdate{id, std::string(speaker_id), std::nullopt});
  VORMA_ASSIGN_OR_RETURN(store::ReassignmentOutcome outcome,
                         store::reassign_segment_speaker(pool, plan, store::NoGuard{}));
  AssignmentBatch batch;
  // Ids the store reports as skipped were not changed, so they are left out of the announcement.
  // The batch keeps the order of the request.
  for (const std::string& id : rest)
    if (std::ranges::find(outcome.skipped_segment_ids, id) == outcome.skipped_segment_ids.end())
      batch.assignments.push_back(
          {id, std::string(speaker_id), label, AssignmentKind::Locked, std::nullopt, std::nullopt});
  return batch;
}

} // namespace

Result<std::optional<UnclaimedConfirmPlan>>
plan_unclaimed_confirm(database::DbPool& pool, const DismissedUnclaimed& dismissed,
                       std::string_view meeting_id, std::string_view channel,
                       std::string_view speaker_id, std::span<const std::string> segment_ids) {
  VORMA_ASSIGN_OR_RETURN(auto questions, load_unclaimed_lines(pool, dismissed, meeting_id));
  // Both keys must match, because a channel can hold several speakers and a speaker can be asked
  // about on another channel.
  const auto question = std::ranges::find_if(questions, [&](const UnclaimedLineGroup& group) {
    return group.channel == channel && group.speaker_id == speaker_id;
  });
  if (question == questions.end()) return std::nullopt;

  // Kept in request order, not question order, since that order decides between equally long
  // anchors and is the order in which the rest is locked. Ids outside the question are dropped
  // silently.
  std::vector<std::string> kept;
  for (const std::string& id : segment_ids)
    if (std::ranges::find(question->segment_ids, id) != question->segment_ids.end())
      kept.push_back(id);
  if (kept.empty()) return std::nullopt;

  VORMA_ASSIGN_OR_RETURN(auto lines,
                         transcript::fetch_meeting_segments(
                             pool, meeting_id, transcript::kSegmentColumnsNoEmbedding, false));
  UnclaimedConfirmPlan plan;
  plan.anchor_segment_id = anchor_of(kept, lines);
  // With no anchor the comparison is true for every id, so all of them are locked. With one, each
  // occurrence of its id is left out, so the anchor is not locked on top of its manual move.
  for (std::string& id : kept)
    if (id != plan.anchor_segment_id) plan.rest_segment_ids.push_back(std::move(id));
  return plan;
}

CommandResult db_unclaimed_lines_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  VORMA_ASSIGN_OR_RETURN(
      auto questions, run_blocking<std::vector<UnclaimedLineGroup>>(call.app(), [&] {
        return load_unclaimed_lines(*pool, *state->dismissed_unclaimed, meeting_id);
      }));
  OrderedJson list = OrderedJson::array();
  for (const UnclaimedLineGroup& question : questions)
    list.push_back(unclaimed_line_group_json(question));
  return list;
}

CommandResult db_confirm_unclaimed_lines_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto channel, call.arg<std::string>("channel"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto segment_ids, call.arg<std::vector<std::string>>("segmentIds"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  using Plan = std::optional<UnclaimedConfirmPlan>;
  VORMA_ASSIGN_OR_RETURN(Plan plan, run_blocking<Plan>(app, [&] {
                           return plan_unclaimed_confirm(*pool, *state->dismissed_unclaimed,
                                                         meeting_id, channel, speaker_id,
                                                         segment_ids);
                         }));
  // A question that is gone is not an error: the caller gets null, and the event tells listeners
  // that their list is stale.
  if (!plan) {
    database::emit_db_invalidated(app, {database::DbDomain::UnclaimedLines});
    return OrderedJson();
  }

  // The anchor's move learns the speaker's voice; it stays even when locking the rest fails.
  if (plan->anchor_segment_id) {
    const std::string& anchor = *plan->anchor_segment_id;
    VORMA_ASSIGN_OR_RETURN(auto moved,
                           reassign_segment_tx(app, ReassignOrigin::Manual, anchor, speaker_id));
    // An empty result leaves nothing to apply, but the remaining lines are still locked below.
    if (moved) apply_reassignment(app, anchor, speaker_id, *moved);
  }
  // Skipped when the anchor was the only confirmed line, so that no empty batch is announced.
  if (!plan->rest_segment_ids.empty()) {
    VORMA_ASSIGN_OR_RETURN(AssignmentBatch locked, run_blocking<AssignmentBatch>(app, [&] {
                             return lock_rest(*pool, speaker_id, plan->rest_segment_ids);
                           }));
    // Announced only once the locking call has succeeded, so listeners do not hear of locks that
    // were refused.
    VORMA_TRY(store::announce_batch_assigned(app, locked));
  }

  log::info(kTarget, "unclaimed lines: confirmed for meeting={}", meeting_id);
  database::emit_db_invalidated(app, {database::DbDomain::UnclaimedLines});
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
