#include "app/speaker/store/speaker_lifecycle.h"

#include <array>
#include <map>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::speakers::lifecycle";

// The meetings a deletion may change: where the speaker takes part or speaks.
Result<std::vector<std::string>> meeting_ids_for_speaker(database::DbPool& pool,
                                                         std::string_view speaker_id) {
  constexpr std::string_view kQueryFailure = "Failed to query meeting_ids_for_speaker";
  auto writer = pool.lock_writer();
  if (!writer) return fail("{}: {}", kQueryFailure, writer.error().message);
  auto stmt = (*writer)->prepare_cached("SELECT meetingId FROM meeting_participant WHERE "
                                        "speakerId = ?1 UNION "
                                        "SELECT meetingId FROM segment WHERE speakerId = ?1");
  if (!stmt) return fail("Failed to prepare meeting_ids_for_speaker: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("{}: {}", kQueryFailure, bound.error().message);
  return database::collect_rows<std::string>(
      *stmt, [](const database::Statement& row) { return row.get<std::string>(0); }, "meeting id",
      kQueryFailure, kTarget);
}

// The user's own speaker is never deleted. A flag that cannot be read might
// be that speaker's, so it refuses too; a missing row is no refusal (the
// delete then finds nothing).
Status refuse_user_speaker(database::Connection& conn, std::string_view speaker_id) {
  auto is_user = database::query_value<std::int64_t>(
      conn, "SELECT isUser FROM speaker WHERE id = ?1", speaker_id);
  if (!is_user)
    return fail("Failed to read speaker {} before deleting it: {}", speaker_id,
                is_user.error().message);
  if (*is_user && **is_user != 0) return fail("Cannot delete the user speaker");
  return {};
}

Status delete_row(database::Connection& conn, std::string_view speaker_id) {
  auto deleted = database::run_statement(conn, "DELETE FROM speaker WHERE id = ?1", speaker_id);
  if (!deleted) return fail("Failed to delete speaker {}: {}", speaker_id, deleted.error().message);
  return {};
}

// One statement of the merge, ?1 the target and ?2 the source; its failure is
// the sentence `what` with the database's message after it.
template <class... Names>
Status merge_step(database::Connection& tx, std::string_view sql, std::string_view target_id,
                  std::string_view source_id, fmt::format_string<Names...> what, Names&&... names) {
  auto done = database::run_statement(tx, sql, target_id, source_id);
  if (!done)
    return fail("{}: {}", fmt::format(what, std::forward<Names>(names)...), done.error().message);
  return {};
}

// The target takes over everything of the source that the source's row does
// not take with it, then the source row goes; all or nothing.
Status merge_speaker(database::DbPool& pool, std::string_view source_id,
                     std::string_view target_id) {
  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin merge transaction: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  // An early return drops `tx`, which rolls back every statement below.
  auto tx = (*writer)->begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  VORMA_TRY(refuse_user_speaker(conn, source_id));
  // The user takes the target into the source's meetings: its removals there no longer hold.
  VORMA_TRY(
      merge_step(conn,
                 "DELETE FROM meeting_removed_speaker WHERE speakerId = ?1 AND ("
                 "meetingId IN (SELECT meetingId FROM meeting_participant WHERE "
                 "speakerId = ?2) OR "
                 "meetingId IN (SELECT DISTINCT meetingId FROM segment WHERE speakerId = ?2))",
                 target_id, source_id, "Failed to lift removals for merge target {}", target_id));
  // Lines keep their other attribution columns: a manual line stays manual.
  VORMA_TRY(merge_step(conn, "UPDATE segment SET speakerId = ?1 WHERE speakerId = ?2", target_id,
                       source_id, "Failed to reassign segments from {} to {}", source_id,
                       target_id));
  // A runner-up that is now the line's own speaker means nothing.
  VORMA_TRY(merge_step(conn,
                       "UPDATE segment SET runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
                       "WHERE speakerId = ?1 AND runnerUpSpeakerId IN (?1, ?2)",
                       target_id, source_id, "Failed to clear self runner-ups for {}", target_id));
  VORMA_TRY(merge_step(
      conn, "UPDATE segment SET runnerUpSpeakerId = ?1 WHERE runnerUpSpeakerId = ?2", target_id,
      source_id, "Failed to remap runner-ups from {} to {}", source_id, target_id));
  // Where the target already has the row (an address, a meeting, a group),
  // the source's stays behind and goes with the source: the target's wins.
  VORMA_TRY(merge_step(
      conn, "UPDATE OR IGNORE speaker_email SET speakerId = ?1 WHERE speakerId = ?2", target_id,
      source_id, "Failed to transfer emails from {} to {}", source_id, target_id));
  VORMA_TRY(merge_step(
      conn, "UPDATE OR IGNORE meeting_participant SET speakerId = ?1 WHERE speakerId = ?2",
      target_id, source_id, "Failed to migrate participant tags from {} to {}", source_id,
      target_id));
  VORMA_TRY(merge_step(
      conn, "UPDATE OR IGNORE speaker_group_member SET speakerId = ?1 WHERE speakerId = ?2",
      target_id, source_id, "Failed to migrate group memberships from {} to {}", source_id,
      target_id));
  VORMA_TRY(merge_voice_ref_slots(conn, source_id, target_id));
  VORMA_TRY(relabel_frozen_insights(conn, source_id, target_id));
  VORMA_TRY(delete_row(conn, source_id));

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit merge transaction: {}", committed.error().message);
  return {};
}

Result<std::vector<std::int32_t>> free_voice_ref_slots(database::Connection& tx,
                                                       std::string_view speaker_id) {
  auto stmt = tx.prepare_cached("SELECT slot FROM voice_reference WHERE speakerId = ?1");
  if (!stmt) return fail("Failed to prepare target slot query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id); !bound)
    return fail("Failed to query target slots: {}", bound.error().message);
  std::array<bool, kVoiceRefSlots> taken{};
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to read slot: {}", more.error().message);
    if (!*more) break;
    auto slot = stmt->get<std::int64_t>(0);
    if (!slot) return fail("Failed to read slot: {}", slot.error().message);
    if (*slot >= 0 && *slot < kVoiceRefSlots) taken[static_cast<std::size_t>(*slot)] = true;
  }
  std::vector<std::int32_t> free;
  for (std::int32_t slot = 0; slot < kVoiceRefSlots; ++slot)
    if (!taken[static_cast<std::size_t>(slot)]) free.push_back(slot);
  return free;
}

Result<std::vector<StoredVoiceReference>>
lowest_voice_refs(database::Connection& tx, std::string_view speaker_id, std::size_t limit) {
  auto stmt = tx.prepare_cached(
      "SELECT embedding, audioClip, duration, createdAt, ambiguous, meetingId, segmentId, "
      "source, reviewedAt FROM voice_reference WHERE speakerId = ?1 ORDER BY slot LIMIT ?2");
  if (!stmt) return fail("Failed to prepare source refs query: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(speaker_id, limit); !bound)
    return fail("Failed to query source refs: {}", bound.error().message);
  std::vector<StoredVoiceReference> refs;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to collect source refs: {}", more.error().message);
    if (!*more) break;
    auto ref = stored_voice_reference_from_row(*stmt);
    if (!ref) return fail("Failed to collect source refs: {}", ref.error().message);
    refs.push_back(std::move(*ref));
  }
  return refs;
}

// The colour of each assigned speaker, read once per deletion.
class ColourCache {
public:
  explicit ColourCache(database::DbPool& pool) : pool_(pool) {}
  std::int32_t of(const std::string& speaker_id) {
    auto [it, fresh] = colours_.try_emplace(speaker_id, 0);
    if (fresh) it->second = speaker_color(pool_, speaker_id);
    return it->second;
  }

private:
  database::DbPool& pool_;
  std::map<std::string, std::int32_t, std::less<>> colours_;
};

} // namespace

Status delete_speaker_row(database::DbPool& pool, std::string_view speaker_id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to delete speaker {}: {}", speaker_id, writer.error().message);
  VORMA_TRY(refuse_user_speaker(writer->connection(), speaker_id));
  // One statement: the schema's cascades and SET NULLs do the rest.
  return delete_row(writer->connection(), speaker_id);
}

Status merge_voice_ref_slots(database::Connection& tx, std::string_view source_id,
                             std::string_view target_id) {
  VORMA_ASSIGN_OR_RETURN(auto free, free_voice_ref_slots(tx, target_id));
  if (free.empty()) return {};
  VORMA_ASSIGN_OR_RETURN(auto refs, lowest_voice_refs(tx, source_id, free.size()));
  for (std::size_t k = 0; k < refs.size(); ++k) {
    const auto& ref = refs[k];
    const std::int32_t slot = free[k];
    std::optional<std::span<const std::uint8_t>> clip;
    if (ref.audio_clip) clip = std::span<const std::uint8_t>(*ref.audio_clip);
    VORMA_TRY(insert_voice_reference_row(tx, target_id, slot, ref.embedding, clip, ref.duration,
                                         ref.created_at, ref.ambiguous != 0,
                                         {ref.meeting_id, ref.segment_id, ref.source}));
    // The plain insert leaves a reference unreviewed; a reviewed one stays reviewed.
    if (!ref.reviewed_at) continue;
    auto carried = database::run_statement(
        tx, "UPDATE voice_reference SET reviewedAt = ?1 WHERE speakerId = ?2 AND slot = ?3",
        *ref.reviewed_at, target_id, slot);
    if (!carried)
      return fail("Failed to carry review state across merge: {}", carried.error().message);
  }
  return {};
}

Status relabel_frozen_insights(database::Connection& tx, std::string_view source_id,
                               std::string_view target_id) {
  // Frozen statistics are never recomputed, so the merge rewrites them here;
  // the rest follows the lines through the statistics worker. ?1 is the
  // source, ?2 the target.
  const auto both_present = [](std::string_view column) {
    return fmt::format("{0} IN (SELECT meetingId FROM insight_meeting WHERE frozen = 1) "
                       "AND {0} IN (SELECT meetingId FROM insight_meeting_speaker "
                       "WHERE speakerId = ?1) "
                       "AND {0} IN (SELECT meetingId FROM insight_meeting_speaker "
                       "WHERE speakerId = ?2)",
                       column);
  };
  const std::string statements[] = {
      // Two speakers' counts of one meeting become one row's.
      "UPDATE insight_meeting_speaker AS t SET wordCount = t.wordCount + f.wordCount, "
      "speechSeconds = t.speechSeconds + f.speechSeconds, turnCount = t.turnCount + f.turnCount, "
      "longestTurnSeconds = max(t.longestTurnSeconds, f.longestTurnSeconds), "
      "questionCount = t.questionCount + f.questionCount, "
      "answerCount = t.answerCount + f.answerCount, timedWords = t.timedWords + f.timedWords, "
      "timedSeconds = t.timedSeconds + f.timedSeconds FROM insight_meeting_speaker AS f "
      "WHERE f.meetingId = t.meetingId AND f.speakerId = ?1 AND t.speakerId = ?2 AND " +
          both_present("t.meetingId"),
      "UPDATE insight_meeting SET speakerCount = speakerCount - 1 WHERE " +
          both_present("meetingId"),
      "DELETE FROM insight_meeting_speaker WHERE speakerId = ?1 AND " + both_present("meetingId"),
      // Meetings where only the source spoke: its rows become the target's.
      "UPDATE insight_meeting_speaker SET speakerId = ?2 WHERE speakerId = ?1 "
      "AND meetingId IN (SELECT meetingId FROM insight_meeting WHERE frozen = 1)",
  };
  for (const auto& sql : statements) {
    auto done = database::run_statement(tx, sql, source_id, target_id);
    if (!done)
      return fail("Failed to relabel frozen insights {} -> {}: {}", source_id, target_id,
                  done.error().message);
  }
  return {};
}

Result<DeleteSpeakerOutcome> delete_speaker(AppState& state, std::string_view speaker_id,
                                            const std::optional<std::string>& reassign_to) {
  // Merging into itself would delete the speaker it merged into.
  if (reassign_to && *reassign_to == speaker_id) return fail("Cannot merge a speaker into itself");
  database::DbPool& pool = *state.db;

  VORMA_ASSIGN_OR_RETURN(auto affected, meeting_ids_for_speaker(pool, speaker_id));
  DeleteSpeakerOutcome outcome;
  VORMA_ASSIGN_OR_RETURN(outcome.people_title_meeting_ids,
                         meetings::people_title_sweep(state, speaker_id));
  if (reassign_to) {
    VORMA_TRY(merge_speaker(pool, speaker_id, *reassign_to));
  } else {
    VORMA_TRY(delete_speaker_row(pool, speaker_id));
  }

  // Nothing below can undo the committed change, nor fail it.
  evict_speaker_from_matcher(*state.active_matcher, speaker_id);
  evict_speaker_from_matcher(*state.candidate_matcher, speaker_id);

  ColourCache colours(pool);
  for (const auto& meeting_id : affected) {
    auto swept = apply_channel_locks(pool, meeting_id);
    if (!swept) {
      log::warn(kTarget, "delete_speaker: locked-channel re-sweep failed ({}): {}", meeting_id,
                swept.error().message);
      continue;
    }
    for (const auto& batch : swept->channel_changes) {
      for (const auto& assignment : batch.assignments)
        outcome.assignments.push_back(
            assignment_payload(assignment, colours.of(assignment.speaker_id)));
      outcome.unassigned_segment_ids.insert(outcome.unassigned_segment_ids.end(),
                                            batch.unassignments.begin(), batch.unassignments.end());
    }
    outcome.lost_roster = outcome.lost_roster || swept->lost_roster;
  }

  outcome.live_roster = forget_speaker_on_live_roster(*state.live_roster, speaker_id);
  return outcome;
}

} // namespace vorma::app::speaker::store
