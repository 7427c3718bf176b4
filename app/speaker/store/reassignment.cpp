/*
 * Carries out a reassignment plan in one writer transaction, so that either all of it is stored or
 * none. The guard is checked first; then come the participants, the segment updates, the eviction
 * of ghost references, the new voice references and the channel locks. The order carries data:
 * updates that changed no row are collected as skipped, and the voice references consult that
 * list. The outcome reaches the caller only after the commit.
 */
#include "app/speaker/store/reassignment.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/removals.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kTarget = "vorma_app::database::reassignment";

// Clears whatever an assignment stored, but only on a line not assigned by hand; for any other
// line it changes no row, and the caller counts the line as skipped.
constexpr std::string_view kUnassignSql =
    "UPDATE segment SET speakerId = NULL, manualAssignment = 0, assignmentKind = NULL, "
    "matchRule = NULL, confidence = NULL, runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
    "WHERE id = ?1 AND manualAssignment = 0";
// Has no condition on manualAssignment, so a new choice by hand also replaces an earlier one. The
// rule and runner-up are cleared because they described the match that is being replaced.
constexpr std::string_view kManualSql =
    "UPDATE segment SET speakerId = ?1, manualAssignment = 1, assignmentKind = 'manual', "
    "matchRule = NULL, confidence = ?2, runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
    "WHERE id = ?3";
// Automatic writes never touch a line the user assigned by hand.
constexpr std::string_view kAutomaticSql =
    "UPDATE segment SET speakerId = ?1, manualAssignment = 0, assignmentKind = ?2, "
    "matchRule = ?3, confidence = ?4, runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
    "WHERE id = ?5 AND manualAssignment = 0";
// Appended as it stands to the end of kAutomaticSql, so it needs its leading space, and that
// statement has to go on ending in its WHERE clause.
constexpr std::string_view kOnlyIfUnassigned = " AND speakerId IS NULL";

// Confirms that the line is still in the state the plan was made for. Both checks let the database
// compute a yes or no, and anything but a clear yes ends in kStalePickAbort, except a failed
// query, which keeps its own message.
Status check_guard(database::Connection& conn, const ReassignGuard& guard) {
  // Three layers to unwrap in order: the query may fail, there may be no row, and the value may be
  // NULL; only then comes the answer itself.
  Result<std::optional<std::optional<bool>>> verdict;
  std::string_view segment_id;
  if (const auto* unassigned = std::get_if<StillUnassigned>(&guard)) {
    segment_id = unassigned->segment_id;
    verdict = database::query_value<std::optional<bool>>(
        conn, "SELECT speakerId IS NULL FROM segment WHERE id = ?1", segment_id);
  } else if (const auto* claimed = std::get_if<NotClaimedByOther>(&guard)) {
    segment_id = claimed->segment_id;
    // Fails only for a line given by hand to someone else. With claimed speaker "ana", a manual
    // "bo" yields 0, while a manual "ana" or an automatic "bo" yields 1. The IS NOT NULL test
    // makes a manual line without a speaker yield 1 instead of NULL, which would be refused.
    verdict = database::query_value<std::optional<bool>>(
        conn,
        "SELECT NOT (manualAssignment = 1 AND speakerId IS NOT NULL AND speakerId != ?2) "
        "FROM segment WHERE id = ?1",
        segment_id, claimed->speaker_id);
  } else {
    // Any other guard asks for no check, and the plan goes ahead.
    return {};
  }
  if (!verdict)
    return fail("segment guard query failed ({}): {}", segment_id, verdict.error().message);
  // A line that is gone (no row) fails the guard like a line picked by someone else.
  if (!*verdict || !**verdict || !***verdict) return fail(std::string(kStalePickAbort));
  return {};
}

// Makes the speaker a participant with the given channel. The removal mark is lifted first, so the
// speaker does not end up both present and removed. If the row exists, only its channel changes
// and addedAt keeps its first value.
Status pin_participant(database::Connection& conn, const ParticipantPin& pin, double now) {
  VORMA_TRY(clear_speaker_removal(conn, pin.meeting_id, pin.speaker_id));
  auto pinned = database::run_statement(
      conn,
      "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
      "VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT(meetingId, speakerId) DO UPDATE SET channel = excluded.channel",
      pin.meeting_id, pin.speaker_id, now, pin.channel);
  if (!pinned)
    return fail("Failed to pin participant channel ({}, {}): {}", pin.meeting_id, pin.speaker_id,
                pinned.error().message);
  return {};
}

// Like a pin but without a channel: an existing row is left entirely alone, channel and time
// included. The statement changes one row when it inserts and none when the row was there, which
// gives the returned bool.
Result<bool> attach_participant(database::Connection& conn, const ParticipantAttach& participant,
                                double now) {
  VORMA_TRY(clear_speaker_removal(conn, participant.meeting_id, participant.speaker_id));
  auto added = database::run_statement(
      conn,
      "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt) "
      "VALUES (?1, ?2, ?3)",
      participant.meeting_id, participant.speaker_id, now);
  if (!added)
    return fail("Failed to tag participant ({}, {}): {}", participant.meeting_id,
                participant.speaker_id, added.error().message);
  return *added == 1;
}

// The automatic forms: assignment kind, rule and confidence as stored.
struct AutomaticWrite {
  std::string_view kind;
  std::optional<std::string_view> rule;
  std::optional<float> confidence;
};

// Writes one update and returns the number of rows changed; 0 means that no row met the
// statement's conditions, which is not an error here. only_if_unassigned narrows just the
// automatic forms, not an unassignment or a manual choice.
Result<std::int64_t> run_update(database::Connection& conn, const SegmentUpdate& update,
                                bool only_if_unassigned) {
  const std::string& segment_id = segment_of(update);
  if (std::holds_alternative<UnassignUpdate>(update)) {
    auto changed = database::run_statement(conn, kUnassignSql, segment_id);
    if (!changed)
      return fail("Failed to unassign segment {}: {}", segment_id, changed.error().message);
    return *changed;
  }
  if (const auto* manual = std::get_if<ManualUpdate>(&update)) {
    auto changed = database::run_statement(conn, kManualSql, manual->speaker_id, manual->confidence,
                                           segment_id);
    if (!changed)
      return fail("Failed to assign segment {} → {}: {}", segment_id, manual->speaker_id,
                  changed.error().message);
    return *changed;
  }

  // The remaining forms share one statement and differ only in the values gathered here.
  // speaker_id is a view into the update, which outlives the call.
  std::string_view speaker_id;
  AutomaticWrite write;
  if (const auto* matched = std::get_if<MatchedUpdate>(&update)) {
    speaker_id = matched->speaker_id;
    write = {"matched", std::nullopt, matched->confidence};
    // Without a rule the field stays empty, and matchRule is stored as NULL.
    if (matched->rule) write.rule = match_rule_name(*matched->rule);
  } else if (const auto* unscored = std::get_if<MatchedUnscoredUpdate>(&update)) {
    speaker_id = unscored->speaker_id;
    write = {"matched", std::nullopt, std::nullopt};
  } else {
    // What is left must be a LockedUpdate. An alternative added to SegmentUpdate without a branch
    // above would make this std::get throw.
    const auto& locked = std::get<LockedUpdate>(update);
    speaker_id = locked.speaker_id;
    write = {"locked", std::nullopt, locked.confidence};
  }
  const std::string sql = only_if_unassigned ? fmt::format("{}{}", kAutomaticSql, kOnlyIfUnassigned)
                                             : std::string(kAutomaticSql);
  // The confidence binds as the float widened to double: what was scored is what is stored.
  auto changed = database::run_statement(conn, sql, speaker_id, write.kind, write.rule,
                                         write.confidence, segment_id);
  if (!changed)
    return fail("Failed to assign segment {} → {}: {}", segment_id, speaker_id,
                changed.error().message);
  return *changed;
}

// Deletes the references of other speakers whose embedding equals the given one byte for byte, and
// returns the speaker and slot of each. The ghost's own speaker is spared by the first condition.
// A merely similar voice does not match.
Result<std::vector<std::pair<std::string, std::int32_t>>> evict_ghosts(database::Connection& conn,
                                                                       const GhostEviction& ghost) {
  auto stmt =
      conn.prepare_cached("DELETE FROM voice_reference WHERE speakerId != ?1 AND embedding = ?2 "
                          "RETURNING speakerId, slot");
  if (!stmt) return fail("Failed to prepare ghost voice-ref eviction: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(ghost.speaker_id, ghost.embedding); !bound)
    return fail("Failed to execute ghost voice-ref eviction: {}", bound.error().message);
  std::vector<std::pair<std::string, std::int32_t>> evicted;
  // RETURNING hands back one deleted row per step, so the loop has to reach the end for the list
  // to be complete.
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to execute ghost voice-ref eviction: {}", more.error().message);
    if (!*more) break;
    auto speaker_id = stmt->get<std::string>(0);
    if (!speaker_id)
      return fail("Failed to read evicted voice-ref row: {}", speaker_id.error().message);
    auto slot = stmt->get<std::int64_t>(1);
    if (!slot) return fail("Failed to read evicted voice-ref row: {}", slot.error().message);
    evicted.emplace_back(std::move(*speaker_id), static_cast<std::int32_t>(*slot));
  }
  return evicted;
}

// Formats the list for the log, for example [("ann", 0), ("bob", 2)].
std::string evicted_list(const std::vector<std::pair<std::string, std::int32_t>>& evicted) {
  std::string list = "[";
  for (std::size_t i = 0; i < evicted.size(); ++i) {
    if (i > 0) list += ", ";
    list += fmt::format("(\"{}\", {})", evicted[i].first, evicted[i].second);
  }
  return list + "]";
}

Status write_channel_lock(database::Connection& conn, const ChannelLockWrite& lock) {
  // A column name cannot be bound as a parameter, so it is formatted into the SQL. It comes from
  // this lookup and not from the plan's text, and a channel without a column ends the transaction.
  auto column = lock_column_for_channel(lock.channel);
  if (!column) return fail("Invalid channel '{}' in reassignment lock write", lock.channel);
  auto written = database::run_statement(
      conn, fmt::format("UPDATE meeting SET {} = ?1 WHERE id = ?2", *column), lock.locked ? 1 : 0,
      lock.meeting_id);
  if (!written)
    return fail("Failed to set channel lock in reassignment tx: {}", written.error().message);
  return {};
}

} // namespace

// The lambda's return type has to be spelled out: deduced, it would be a copy, and the reference
// returned from here would dangle. The result lives as long as the update, and every alternative
// needs a segment_id member.
const std::string& segment_of(const SegmentUpdate& update) {
  return std::visit([](const auto& u) -> const std::string& { return u.segment_id; }, update);
}

Result<ReassignmentOutcome> reassign_segment_speaker(database::DbPool& pool,
                                                     const ReassignmentPlan& plan,
                                                     const ReassignGuard& guard) {
  const auto begin_failed = [](const Error& e) {
    return fail("Failed to begin reassignment transaction: {}", e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return begin_failed(writer.error());
  // Every early return below drops `tx`, which rolls back all the plan wrote.
  auto tx = (*writer)->begin();
  if (!tx) return begin_failed(tx.error());
  database::Connection& conn = tx->connection();

  // Runs inside the transaction, with the writer held, so no other user of the writer can change
  // the line between this check and the updates. It also precedes the first write, so a stale pick
  // changes nothing.
  VORMA_TRY(check_guard(conn, guard));

  ReassignmentOutcome outcome;
  // One time for all the participants this plan adds; voice references take their own further
  // down.
  const double now = now_seconds();
  for (const auto& pin : plan.pins)
    VORMA_TRY(pin_participant(conn, pin, now));
  if (plan.participant) {
    VORMA_ASSIGN_OR_RETURN(outcome.participant_added,
                           attach_participant(conn, *plan.participant, now));
  }

  for (const auto& update : plan.updates) {
    // For example, an automatic match for a line the user has since assigned by hand changes 0
    // rows, so the line is listed as skipped and the rest of the plan goes on.
    VORMA_ASSIGN_OR_RETURN(auto changed, run_update(conn, update, plan.only_if_unassigned));
    // A manual move always lands; an automatic one may find the line taken.
    if (changed == 0 && !std::holds_alternative<ManualUpdate>(update))
      outcome.skipped_segment_ids.push_back(segment_of(update));
  }

  if (plan.ghost_eviction) {
    // Comes before the new references are written, so the deletion sees only those stored before
    // this plan.
    VORMA_ASSIGN_OR_RETURN(outcome.evicted_refs, evict_ghosts(conn, *plan.ghost_eviction));
    if (!outcome.evicted_refs.empty())
      log::info(kTarget, "reassign: evicted {} ghost voice ref(s): {}", outcome.evicted_refs.size(),
                evicted_list(outcome.evicted_refs));
  }

  const auto& skipped = outcome.skipped_segment_ids;
  for (const auto& ref : plan.voice_refs) {
    const auto& segment_id = ref.provenance.segment_id;
    // A reference cut from a line this plan could not move would teach the wrong voice.
    if (segment_id && std::find(skipped.begin(), skipped.end(), *segment_id) != skipped.end()) {
      // An empty entry keeps ref_created_at in step with plan.voice_refs: with the second of three
      // references skipped, it holds a time, nothing, a time. A reference without a segment id is
      // not tested against the skipped lines.
      outcome.ref_created_at.emplace_back();
      continue;
    }
    const double created_at = now_seconds();
    // Only a view of the clip held by the plan; a reference without audio passes an empty
    // optional, which differs from a clip of zero bytes.
    std::optional<std::span<const std::uint8_t>> clip;
    if (ref.audio_clip) clip = std::span<const std::uint8_t>(*ref.audio_clip);
    VORMA_TRY(insert_voice_ref_from_segment(conn, ref.speaker_id, ref.slot, ref.embedding, clip,
                                            ref.duration, created_at, ref.ambiguous,
                                            ref.provenance));
    outcome.ref_created_at.emplace_back(created_at);
  }

  for (const auto& lock : plan.channel_locks)
    VORMA_TRY(write_channel_lock(conn, lock));

  // Nothing the plan wrote is kept until this succeeds, so a failure here returns an error and no
  // outcome.
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit reassignment transaction: {}", committed.error().message);
  return outcome;
}

} // namespace vorma::app::speaker::store
