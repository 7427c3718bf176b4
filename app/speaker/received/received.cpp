/*
 * Works through copied meetings flagged as due: each is matched against the local voices, its flag
 * is cleared, and the finished ones are announced and queued for the row worker. Apart from that
 * pass, it keeps each meeting's pending candidates and dismissed speakers in memory, where
 * candidates are computed, stored, taken or dismissed. `received_candidates_for` and
 * `store_received_candidates` both filter by the dismissals, because one can arrive between the
 * two calls. Database reads and events happen outside the candidates' lock.
 */
#include "app/speaker/received/received.h"

#include <algorithm>
#include <utility>

#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/settings/store.h"
#include "app/speaker/matcher.h"
#include "app/speaker/received/row_worker.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::received";
constexpr std::string_view kSyncTarget = "vorma_app::sync";

using Mode = settings::KnownSpeakerSuggestions;
using database::DbDomain;

// A queue row as it was read. The generation is kept so that the flag is cleared only if nothing
// raised it during the work.
struct DueCopy {
  std::string meeting_id;
  std::int64_t generation = 0;
};

// Copies the whole queue before any meeting is worked on. The writer is released on return, which
// the later steps need, since `clear_attribution_due` locks it again.
Result<std::vector<DueCopy>> read_attribution_queue(database::DbPool& pool) {
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_ASSIGN_OR_RETURN(
      auto stmt, writer->prepare_cached("SELECT meetingId, attributionGen FROM meeting_copied "
                                        "WHERE attributionDue = 1 ORDER BY rowid"));
  std::vector<DueCopy> due;
  // `step` gives false after the last row. An error at any row discards what was collected, so the
  // caller gets the full queue or none.
  while (true) {
    VORMA_ASSIGN_OR_RETURN(bool row, stmt.step());
    if (!row) break;
    VORMA_ASSIGN_OR_RETURN(auto id, stmt.get<std::string>(0));
    VORMA_ASSIGN_OR_RETURN(auto generation, stmt.get<std::int64_t>(1));
    due.push_back({std::move(id), generation});
  }
  return due;
}

// Whether the row was still at the generation the pass read.
Result<bool> clear_attribution_due(database::DbPool& pool, const DueCopy& copy) {
  // The generation in the condition makes this a compare-and-clear. If the pass read 4 and new
  // data raised it to 5, no row matches and `attributionDue` stays 1.
  static constexpr std::string_view kClear =
      "UPDATE meeting_copied SET attributionDue = 0 WHERE meetingId = ?1 AND attributionGen = ?2";
  VORMA_ASSIGN_OR_RETURN(auto writer, pool.lock_writer());
  VORMA_ASSIGN_OR_RETURN(auto changed, database::run_statement(writer.connection(), kClear,
                                                               copy.meeting_id, copy.generation));
  return changed > 0;
}

// Re-matches the meeting against a fresh working matcher and announces the moves.
Status rematch_received(AppHandle& app, database::DbPool& pool, std::string_view meeting_id) {
  // Built anew on each call, so the second re-match in `add_series_people` takes account of the
  // participants that were just added.
  auto matcher = build_meeting_matcher(pool, meeting_id);
  VORMA_ASSIGN_OR_RETURN(auto batch, rematch_meeting(pool, *matcher, meeting_id));
  emit_batch_assigned(app, pool, batch);
  return {};
}

// A library without any voice reference: the user is the voice of the
// meeting's unattributed microphone lines, unless removed from the meeting.
Status user_fallback(AppHandle& app, database::DbPool& pool, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto user, store::fetch_user_speaker(pool));
  // Having no user, or a removed one, counts as success: nothing is assigned, and the meeting can
  // still be marked done.
  if (!user) return {};
  VORMA_ASSIGN_OR_RETURN(auto removed, store::removed_speaker_ids(pool, meeting_id));
  if (removed.contains(user->id)) return {};
  // Only the id, source and speaker of each line are used below, so the embeddings are not loaded.
  VORMA_ASSIGN_OR_RETURN(auto segments,
                         transcript::fetch_meeting_segments(
                             pool, meeting_id, transcript::kSegmentColumnsNoEmbedding, false));
  store::ReassignmentPlan plan;
  AssignmentBatch reports;
  for (const auto& segment : segments) {
    // A line that already has a speaker is left alone, whether it was assigned by hand or by the
    // re-match just before.
    if (segment.source != "microphone" || segment.speaker_id) continue;
    // `plan` is what gets written and `reports` is what gets announced; both receive one entry per
    // line. No voice was compared, so the assignment carries neither confidence nor rule.
    plan.updates.push_back(store::MatchedUnscoredUpdate{segment.id, user->id});
    reports.assignments.push_back(SegmentAssignment{.segment_id = segment.id,
                                                    .speaker_id = user->id,
                                                    .speaker_label = user->label,
                                                    .kind = AssignmentKind::Matched,
                                                    .confidence = std::nullopt,
                                                    .rule = std::nullopt});
  }
  // Without updates there is neither a transaction nor an event.
  if (plan.updates.empty()) return {};
  // A line the user assigned meanwhile is skipped by the transaction.
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         store::reassign_segment_speaker(pool, plan, store::NoGuard{}));
  // Takes the skipped lines out of the report, so that windows are not told of assignments that
  // were not written.
  drop_skipped(reports, outcome.skipped_segment_ids);
  emit_batch_assigned(app, pool, reports);
  return {};
}

// Mode "autoAdd": the series people join the meeting; one more re-match when
// anyone did.
Status add_series_people(AppHandle& app, database::DbPool& pool, std::string_view meeting_id) {
  // The exclusion set passed on is empty, and the context is made for this meeting alone.
  VORMA_ASSIGN_OR_RETURN(auto context, new_received_context(pool, Mode::AutoAdd));
  VORMA_ASSIGN_OR_RETURN(auto rows, series_people(context, pool, meeting_id, {}));
  bool added = false;
  for (const auto& row : rows) {
    VORMA_ASSIGN_OR_RETURN(bool inserted,
                           store::auto_add_participant(pool, meeting_id, row.speaker_id));
    // The insert is a statement of its own, so the short circuit here cannot skip it for the
    // people after the first one added.
    added = added || inserted;
  }
  // Runs once after all the people are in, not once per person, so one matcher sees them all.
  if (added) VORMA_TRY(rematch_received(app, pool, meeting_id));
  return {};
}

Status attribute_meeting(AppHandle& app, database::DbPool& pool, std::string_view meeting_id,
                         Mode mode) {
  // The order matters: the re-match comes first, so the fallback and the series people deal only
  // with lines it left unattributed.
  VORMA_TRY(rematch_received(app, pool, meeting_id));
  VORMA_ASSIGN_OR_RETURN(auto with_refs, store::count_speakers_with_voice_refs(pool));
  // The count covers the whole library, not this meeting. A single speaker with a voice reference
  // is enough to turn the fallback off.
  if (with_refs == 0) VORMA_TRY(user_fallback(app, pool, meeting_id));
  if (mode == Mode::AutoAdd) VORMA_TRY(add_series_people(app, pool, meeting_id));

  // The locks are the copy's own business: their failures do not hold it back.
  if (auto swept = store::apply_channel_locks(pool, meeting_id); !swept) {
    log::warn(kTarget, "speaker: copy_resweep_failed meeting={} err={}", meeting_id,
              swept.error().message);
  } else {
    for (const auto& batch : swept->channel_changes)
      emit_batch_assigned(app, pool, batch);
  }
  // Runs even when the sweep above failed; the two steps are logged separately.
  if (auto hinted = store::apply_copied_lock_hints(app, meeting_id); !hinted) {
    log::warn(kTarget, "speaker: lock_hints_failed meeting={} err={}", meeting_id,
              hinted.error().message);
  } else {
    for (const auto& batch : *hinted)
      emit_batch_assigned(app, pool, batch);
  }
  return {};
}

// Takes the speaker's candidate out of the live roster: a "maybe" leaves, an
// "inferred" participant stays as "asserted".
std::optional<TakenCandidate> take_roster_candidate(LiveRoster& roster, std::string_view meeting_id,
                                                    std::string_view speaker_id) {
  // The guard is held until return, and the result is made of copies, so nothing handed back
  // points into the roster.
  auto data = roster.lock();
  // The roster belongs to one meeting at a time. For another meeting the caller goes on to the
  // received candidates.
  if (data->meeting_id != meeting_id) return std::nullopt;
  auto it = data->entries.find(speaker_id);
  // An asserted participant is no longer a suggestion, so the received candidates are asked
  // instead.
  if (it == data->entries.end() || it->second.kind == RosterKind::Asserted) return std::nullopt;
  RosterEntry& entry = it->second;
  // Filled before the entry changes: `entry` refers into the map, so removing a "maybe" would
  // leave it dangling, and resetting the evidence would lose the line ids.
  TakenCandidate taken{.source_segment_ids =
                           entry.evidence ? entry.evidence->line_ids : std::vector<std::string>{},
                       .speaker_label = entry.label,
                       .speaker_color = entry.color};
  if (entry.kind == RosterKind::Maybe) {
    roster_take_entry(data->entries, speaker_id);
  } else {
    entry.kind = RosterKind::Asserted;
    entry.evidence.reset();
  }
  return taken;
}

std::optional<TakenCandidate> take_received_candidate(ReceivedCandidates& received,
                                                      std::string_view meeting_id,
                                                      std::string_view speaker_id) {
  auto data = received.lock();
  auto pending = data->pending.find(meeting_id);
  if (pending == data->pending.end()) return std::nullopt;
  auto& list = pending->second;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const RosterEntry& entry) { return entry.speaker_id == speaker_id; });
  if (it == list.end()) return std::nullopt;
  // Moved out before the erase, which destroys the list's element. The list may end up empty, but
  // its key stays in the map.
  RosterEntry entry = std::move(*it);
  list.erase(it);
  // An entry of another kind has already left the list at this point, but it is not handed back.
  if (entry.kind != RosterKind::Maybe) return std::nullopt;
  return TakenCandidate{.source_segment_ids = entry.evidence ? std::move(entry.evidence->line_ids)
                                                             : std::vector<std::string>{},
                        .speaker_label = std::move(entry.label),
                        .speaker_color = entry.color};
}

void emit_candidate_dismissed(AppHandle& app, std::string_view meeting_id,
                              std::string_view speaker_id) {
  // OrderedJson keeps insertion order, so `meetingId` comes before `speakerId` in the payload. The
  // result of sending is ignored, as the candidate is already gone.
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  payload["speakerId"] = std::string(speaker_id);
  (void)database::emit_to_windows(app, "speaker:candidate_dismissed", payload);
}

} // namespace

// Locks the mutex directly. A caller that still holds a Guard on the same object would block
// itself.
void ReceivedCandidates::forget_meeting(std::string_view meeting_id) {
  std::lock_guard lock(mutex_);
  if (auto it = data_.pending.find(meeting_id); it != data_.pending.end()) data_.pending.erase(it);
  if (auto it = data_.dismissed.find(meeting_id); it != data_.dismissed.end())
    data_.dismissed.erase(it);
}

settings::KnownSpeakerSuggestions suggestion_mode(const AppState& state) {
  if (!state.settings) return Mode::Off;
  return state.settings->snapshot()->known_speaker_suggestions;
}

void attribute_received_meetings(AppHandle& app) {
  const auto state = app.state();
  if (!state || !state->db) return;
  // Read once, so a setting changed during the pass does not treat its meetings differently.
  const Mode mode = suggestion_mode(*state);
  database::DbPool& pool = *state->db;

  auto queue = read_attribution_queue(pool);
  if (!queue) {
    log::warn(kSyncTarget,
              "sync: attribute_received_failed err=Failed to read attribution queue: {}",
              queue.error().message);
    return;
  }
  std::vector<std::string> done;
  for (const auto& copy : *queue) {
    // On failure the loop goes on before the flag is touched, so this meeting stays due for a
    // later pass while the others still get their turn.
    if (auto attributed = attribute_meeting(app, pool, copy.meeting_id, mode); !attributed) {
      log::warn(kTarget, "speaker: attribute_received_failed meeting={} err={}", copy.meeting_id,
                attributed.error().message);
      continue;
    }
    auto cleared = clear_attribution_due(pool, copy);
    if (!cleared) {
      log::warn(kSyncTarget,
                "sync: attribute_received_failed err=Failed to clear attribution "
                "for {}: {}",
                copy.meeting_id, cleared.error().message);
      return;
    }
    // Flagged again while it was worked on: the next pass takes it up again.
    if (!*cleared) log::info(kTarget, "speaker: copy_still_due meeting={}", copy.meeting_id);
    // Includes a meeting that is still due: its lines may have changed in this pass, so it is
    // announced and queued too.
    done.push_back(copy.meeting_id);
  }
  if (done.empty()) return;
  // One invalidation for the whole pass, sent after the last meeting, besides the events of each
  // re-attribution.
  database::emit_db_invalidated(app, {DbDomain::Transcript, DbDomain::Speakers,
                                      DbDomain::Participants, DbDomain::MeetingChrome});
  if (state->row_maybes) enqueue_row_maybes(*state->row_maybes, done);
}

// Keeps order and repeats, on which the comparison in `store_received_candidates` relies.
std::vector<std::string> candidate_ids(const std::vector<RosterEntry>& entries) {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const auto& entry : entries)
    ids.push_back(entry.speaker_id);
  return ids;
}

Result<StoredCandidates> store_received_candidates(ReceivedCandidates& received,
                                                   database::DbPool& pool,
                                                   std::string_view meeting_id,
                                                   std::vector<RosterEntry> candidates) {
  bool exists = false;
  // The meeting is read before the lock is taken. An empty list needs no read, since it clears the
  // pending entries whether or not the meeting exists.
  if (!candidates.empty()) {
    VORMA_ASSIGN_OR_RETURN(auto meeting, meetings::fetch_meeting(pool, meeting_id));
    exists = meeting.has_value();
  }
  StoredCandidates result;
  auto data = received.lock();
  // The iterator stays valid through the loop because the lock is held and `dismissed` is not
  // modified here.
  const auto dismissed = data->dismissed.find(meeting_id);
  if (exists) {
    for (auto& entry : candidates) {
      if (dismissed != data->dismissed.end() && dismissed->second.contains(entry.speaker_id))
        continue;
      result.stored.push_back(std::move(entry));
    }
  }
  auto pending = data->pending.find(meeting_id);
  // Copied before the pending list is replaced or erased; afterwards there would be nothing left
  // to compare with. A missing list counts as an empty one.
  const auto old_ids =
      pending == data->pending.end() ? std::vector<std::string>{} : candidate_ids(pending->second);
  // An empty result removes the key instead of storing an empty list.
  if (result.stored.empty()) {
    if (pending != data->pending.end()) data->pending.erase(pending);
  } else if (pending != data->pending.end()) {
    pending->second = result.stored;
  } else {
    data->pending.emplace(std::string(meeting_id), result.stored);
  }
  // Compares ids only: {a, b} to {b, a} is a change, but new evidence or distances for the same
  // ids in the same order are not, although they are stored.
  result.changed = old_ids != candidate_ids(result.stored);
  return result;
}

Result<std::vector<RosterEntry>> received_candidates_for(ReceivedCandidates& received,
                                                         ReceivedContext& context,
                                                         database::DbPool& pool,
                                                         std::string_view meeting_id) {
  // Copied inside a short scope so that the lock is free during the database work below. A
  // dismissal made after this copy is caught when the candidates are stored.
  std::set<std::string, std::less<>> dismissed;
  {
    auto data = received.lock();
    if (auto it = data->dismissed.find(meeting_id); it != data->dismissed.end())
      dismissed = it->second;
  }
  VORMA_ASSIGN_OR_RETURN(auto rows, series_people(context, pool, meeting_id, dismissed));
  // Checked out only after `series_people` has returned, so no reader is held here while that call
  // uses the pool.
  VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
  std::vector<RosterEntry> entries;
  entries.reserve(rows.size());
  for (const auto& row : rows) {
    // One row that cannot be resolved fails the whole call; no partial list is returned.
    VORMA_ASSIGN_OR_RETURN(auto entry,
                           store::resolve_received_row(reader.connection(), meeting_id, row));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<TakenCandidate> take_candidate(AppHandle& app, std::string_view meeting_id,
                                             std::string_view speaker_id) {
  const auto state = app.state();
  if (!state) return std::nullopt;
  // The roster first, released before the received candidates are locked.
  if (state->live_roster) {
    if (auto taken = take_roster_candidate(*state->live_roster, meeting_id, speaker_id))
      return taken;
  }
  if (!state->received_candidates) return std::nullopt;
  return take_received_candidate(*state->received_candidates, meeting_id, speaker_id);
}

bool drop_received_candidate(ReceivedCandidates& received, std::string_view meeting_id,
                             std::string_view speaker_id) {
  auto data = received.lock();
  auto pending = data->pending.find(meeting_id);
  if (pending == data->pending.end()) return false;
  // Removes repeated entries of the speaker as well. A list emptied this way keeps its key, unlike
  // in `store_received_candidates`.
  return std::erase_if(pending->second, [&](const RosterEntry& entry) {
           return entry.speaker_id == speaker_id;
         }) > 0;
}

void dismiss_received_candidate(ReceivedCandidates& received, AppHandle& app,
                                std::string_view meeting_id, std::string_view speaker_id) {
  // The lock is released when the drop returns, so both events go out without it.
  if (!drop_received_candidate(received, meeting_id, speaker_id)) return;
  emit_candidate_dismissed(app, meeting_id, speaker_id);
  database::emit_db_invalidated(app, {DbDomain::RowMaybes});
}

bool dismiss_meeting_candidate(AppHandle& app, std::string_view meeting_id,
                               std::string_view speaker_id) {
  const auto state = app.state();
  if (!state) return false;
  // Stored first instead of being returned at once, because the received side must record the
  // dismissal whatever the roster did.
  const bool roster_changed =
      state->live_roster && roster_dismiss(*state->live_roster, meeting_id, speaker_id);
  if (!state->received_candidates) return roster_changed;
  {
    auto data = state->received_candidates->lock();
    // Recorded even when nothing is pending, and before the drop: a list stored between the two
    // steps is already filtered, so the speaker cannot slip back in.
    data->dismissed[std::string(meeting_id)].insert(std::string(speaker_id));
  }
  // Evaluated on its own line; inside the `||` below it would be skipped whenever the roster had
  // changed.
  const bool dropped = drop_received_candidate(*state->received_candidates, meeting_id, speaker_id);
  return roster_changed || dropped;
}

} // namespace vorma::app::speaker
