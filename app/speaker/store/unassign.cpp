/*
 * Takes the speaker off one segment, or off a speaker's lines in one meeting. Both paths share one
 * SET clause and add their own WHERE to it. The bulk path goes on, in the same writer transaction,
 * to the participant row, the removal mark and the channel locks. The matchers and the live roster
 * come after the commit, because a rollback couldn't undo changes in memory.
 */
#include "app/speaker/store/unassign.h"

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/speaker/channel_locks.h"
#include "app/speaker/matcher_mutations.h"

namespace vorma::app::speaker::store {
namespace {

// The state of a line without a speaker: no attribution column survives.
constexpr std::string_view kClearedAttribution =
    "UPDATE segment SET speakerId = NULL, manualAssignment = 0, assignmentKind = NULL, "
    "matchRule = NULL, confidence = NULL, runnerUpSpeakerId = NULL, runnerUpMargin = NULL ";

} // namespace

Status unassign_segment_speaker(database::DbPool& pool, std::string_view segment_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to manually unassign segment speaker {}: {}", segment_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // The user's own request: a manual assignment is cleared too.
  auto cleared = database::run_statement(
      writer->connection(), std::string(kClearedAttribution) + "WHERE id = ?1", segment_id);
  if (!cleared) return failed(cleared.error());
  return {};
}

Result<BulkUnassignOutcome> bulk_unassign_speaker_segments(AppState& state,
                                                           std::string_view speaker_id,
                                                           std::string_view meeting_id,
                                                           bool is_live_meeting) {
  BulkUnassignOutcome outcome;
  {
    const auto begin_failed = [](const Error& e) {
      return fail("Failed to begin bulk unassign transaction: {}", e.message);
    };
    // The guard lives to the end of this block, so the writer is free again before the matchers
    // and roster are touched. Since tx is declared after it and destroyed first, a rollback still
    // runs under the lock.
    auto writer = state.db->lock_writer();
    if (!writer) return begin_failed(writer.error());
    // An early return drops `tx`, which rolls back every statement below.
    auto tx = (*writer)->begin();
    if (!tx) return begin_failed(tx.error());
    database::Connection& conn = tx->connection();

    // Matches lines attributed to the speaker, by hand or not; a line that merely names it as
    // runner-up keeps that entry.
    auto cleared = database::run_statement(
        conn, std::string(kClearedAttribution) + "WHERE speakerId = ?1 AND meetingId = ?2",
        speaker_id, meeting_id);
    if (!cleared)
      return fail("Failed to bulk unassign speaker {} in meeting {}: {}", speaker_id, meeting_id,
                  cleared.error().message);
    auto removed = database::run_statement(
        conn, "DELETE FROM meeting_participant WHERE meetingId = ?1 AND speakerId = ?2", meeting_id,
        speaker_id);
    if (!removed)
      return fail("Failed to remove participant ({}, {}): {}", meeting_id, speaker_id,
                  removed.error().message);
    VORMA_TRY(mark_speaker_removed(conn, meeting_id, speaker_id));
    // Must follow the participant delete on the same connection, so that the locks are judged
    // without this speaker. If it was the last one on a locked system channel, that lock goes and
    // lock_released becomes true.
    VORMA_ASSIGN_OR_RETURN(auto released, recompute_channel_locks(conn, meeting_id));
    outcome.lock_released = released.any();

    if (auto committed = database::commit_transaction(*tx); !committed)
      return fail("Failed to commit bulk unassign transaction: {}", committed.error().message);
  }

  // Memory follows only the committed change, and only for the meeting being recorded.
  if (is_live_meeting) {
    evict_speaker_from_matcher(*state.active_matcher, speaker_id);
    evict_speaker_from_matcher(*state.candidate_matcher, speaker_id);
    outcome.live_roster = forget_speaker_on_live_roster(*state.live_roster, speaker_id);
  }
  return outcome;
}

} // namespace vorma::app::speaker::store
