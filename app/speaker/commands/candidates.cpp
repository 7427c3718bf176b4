/*
 * Lists, dismisses and accepts the speaker suggestions of a meeting. Listing asks the live roster
 * first and falls back to candidates computed from a received meeting. Accepting runs in a fixed
 * order: the suggestion is taken away, lines on locked channels are dropped, the speaker joins the
 * meeting, the longest suitable line is moved to the speaker so that a voice reference can be
 * learned, and the remaining lines are claimed. The command bodies hand that blocking work to
 * `run_blocking` and tell the windows about the results afterwards, so the events describe what
 * was actually written.
 */
#include "app/speaker/commands/candidates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/invalidation.h"
#include "app/database/pool.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_reads.h"
#include "app/speaker/clip_extractor.h"
#include "app/speaker/commands/live_audio.h"
#include "app/speaker/commands/reassign.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/received/people.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/participant_commands.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::commands {
namespace {

constexpr std::string_view kTarget = "vorma_app::speaker::commands::candidates";

using database::DbDomain;

// The result of the send is dropped on purpose: a window that could not be told does not turn a
// finished dismissal or acceptance into a failed command.
void emit_candidate_event(AppHandle& app, std::string_view event, std::string_view meeting_id,
                          std::string_view speaker_id) {
  OrderedJson payload = OrderedJson::object();
  payload["meetingId"] = std::string(meeting_id);
  payload["speakerId"] = std::string(speaker_id);
  (void)database::emit_to_windows(app, event, payload);
}

// A received meeting's candidates as the meeting view opens it: computed
// only in the mode "suggestOnly", stored either way so that stale ones go.
Result<StoredCandidates> refresh_received_candidates(AppState& state, std::string_view meeting_id) {
  database::DbPool& pool = *state.db;
  std::vector<RosterEntry> candidates;
  // In any other mode, and for a meeting that was not received, `candidates` stays empty. The
  // store call at the end still runs and so replaces an older list with nothing.
  if (suggestion_mode(state) == settings::KnownSpeakerSuggestions::SuggestOnly) {
    VORMA_ASSIGN_OR_RETURN(bool received,
                           meetings::meeting_recorded_on_device(pool, meeting_id, false));
    if (received) {
      VORMA_ASSIGN_OR_RETURN(
          auto context, new_received_context(pool, settings::KnownSpeakerSuggestions::SuggestOnly));
      // The result is checked only after the context has been dropped. Testing it right here would
      // return early on a failure and skip `drop_received_context`.
      auto computed =
          received_candidates_for(*state.received_candidates, context, pool, meeting_id);
      drop_received_context(context);
      VORMA_TRY(computed);
      candidates = std::move(*computed);
    }
  }
  return store_received_candidates(*state.received_candidates, pool, meeting_id,
                                   std::move(candidates));
}

// A suggestion may list a line of another meeting: accepting never moves it.
bool qualifies_for_capture(database::DbPool& pool, std::string_view meeting_id,
                           const transcript::Segment& line) {
  // Only lines that pass every test here may teach a voice. Failing one does not exclude a line
  // from being claimed later, which has its own, looser conditions in the UPDATE of `claim_lines`.
  if (line.meeting_id != meeting_id || line.manual_assignment) return false;
  if (!line.embedding || line.embedding->empty()) return false;
  // The bound is inclusive: a line from 12.0 to 19.0 s qualifies, one of 6.9 s does not.
  if (line.end_time - line.start_time < kMinReferenceSeconds) return false;
  // A copied line is another device's audio; an unreadable flag counts as copied.
  return !store::is_segment_copied(pool, line.id);
}

// The longest qualifying line; a later one wins only when strictly longer.
// A line that fails to load is passed over.
std::optional<transcript::Segment>
choose_capture_line(database::DbPool& pool, std::string_view meeting_id,
                    const std::vector<std::string>& segment_ids) {
  std::optional<transcript::Segment> chosen;
  for (const std::string& id : segment_ids) {
    auto loaded = transcript::fetch_segment(pool, id);
    // Three cases end up the same way: the read failed, the line no longer exists, or it does not
    // qualify. One bad id thus does not stop the search through the others.
    if (!loaded || !*loaded || !qualifies_for_capture(pool, meeting_id, **loaded)) continue;
    const double length = (*loaded)->end_time - (*loaded)->start_time;
    if (!chosen || length > chosen->end_time - chosen->start_time) chosen = std::move(**loaded);
  }
  return chosen;
}

// Assigns the lines to the speaker in one transaction and returns the ids that were really
// changed. The statement also clears rule, confidence and runner-up, because those values
// described an earlier match and would be wrong next to the new speaker.
Result<std::vector<std::string>> claim_lines(database::DbPool& pool, std::string_view meeting_id,
                                             std::string_view speaker_id,
                                             const std::vector<std::string>& segment_ids) {
  // A person's own assignment is never overwritten, nor a line of another meeting.
  static constexpr std::string_view kClaim =
      "UPDATE segment SET speakerId = ?1, manualAssignment = 0, assignmentKind = 'matched', "
      "matchRule = NULL, confidence = NULL, runnerUpSpeakerId = NULL, runnerUpMargin = NULL "
      "WHERE id = ?2 AND meetingId = ?3 AND (manualAssignment IS NULL OR manualAssignment != 1)";
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to begin claim-segments transaction: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin claim-segments transaction: {}", tx.error().message);
  std::vector<std::string> claimed;
  for (const std::string& id : segment_ids) {
    // The conditions sit in the UPDATE itself, so the check and the write cannot drift apart. A
    // refused line, for instance a manual one or one from another meeting, changes 0 rows; it is
    // left out of the result and is not an error. A real failure returns before the commit, so no
    // part of the list is reported as claimed.
    auto changed = database::run_statement(tx->connection(), kClaim, speaker_id, id, meeting_id);
    if (!changed)
      return fail("Failed to claim segment {} for {}: {}", id, speaker_id, changed.error().message);
    if (*changed > 0) claimed.push_back(id);
  }
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit claim-segments transaction: {}", committed.error().message);
  return claimed;
}

// The other speakers of the capture's re-matched lines, each once.
std::vector<std::string> other_rematched_speakers(const ReassignOutcome& capture,
                                                  std::string_view speaker_id) {
  // Keeps the order of first appearance. Re-matches to bob, cy, bob give bob, cy, and the accepted
  // speaker is left out because that colour is already known.
  std::vector<std::string> ids;
  for (const SegmentAssignment& line : capture.rematched)
    if (line.speaker_id != speaker_id &&
        std::find(ids.begin(), ids.end(), line.speaker_id) == ids.end())
      ids.push_back(line.speaker_id);
  return ids;
}

// The capture line (manual), the lines its move re-matched, then the claimed lines.
AssignmentBatch accepted_batch(const ClaimOutcome& claim, std::string_view speaker_id,
                               const std::optional<std::string>& label) {
  // Builds one batch from everything the acceptance wrote, so that the windows can update all
  // lines together. The capture line goes out as manual with the confidence of its move; claimed
  // lines go out as matched without one, just as the UPDATE stored them.
  AssignmentBatch batch;
  if (claim.capture_segment_id && claim.capture) {
    batch.assignments.push_back({*claim.capture_segment_id, std::string(speaker_id), label,
                                 AssignmentKind::Manual, claim.capture->confidence, std::nullopt});
    batch.assignments.insert(batch.assignments.end(), claim.capture->rematched.begin(),
                             claim.capture->rematched.end());
    batch.unassignments = claim.capture->unassigned;
  }
  for (const std::string& id : claim.claimed_segment_ids)
    batch.assignments.push_back(
        {id, std::string(speaker_id), label, AssignmentKind::Matched, std::nullopt, std::nullopt});
  return batch;
}

// Looks up what the batch event still needs and sends it. The label comes from the suggestion, or
// from the capture when the suggestion had none.
void announce_accepted(AppHandle& app, database::DbPool& pool, const ClaimOutcome& claim,
                       std::string_view speaker_id, const TakenCandidate& taken) {
  std::optional<std::string> label = taken.speaker_label;
  if (!label && claim.capture) label = claim.capture->speaker_label;

  using Colors = std::map<std::string, std::int32_t, std::less<>>;
  Colors colors;
  if (claim.capture) {
    const std::vector<std::string> others = other_rematched_speakers(*claim.capture, speaker_id);
    // A failed lookup leaves those lines without a colour.
    if (!others.empty()) {
      // The colours come from the database, so the lookup runs through `run_blocking`. It fills a
      // local map that replaces `colors` only on success, which means a failure leaves no
      // half-filled map behind.
      if (auto looked_up = run_blocking<Colors>(app, [&]() -> Result<Colors> {
            Colors found;
            for (const std::string& id : others)
              found.emplace(id, store::speaker_color(pool, id));
            return found;
          }))
        colors = std::move(*looked_up);
    }
  }
  emit_batch_assigned(app, accepted_batch(claim, speaker_id, label),
                      [&](std::string_view id) -> std::optional<std::int32_t> {
                        // The accepted speaker's colour was taken along with the suggestion and is
                        // not in the map.
                        if (id == speaker_id) return taken.speaker_color;
                        const auto color = colors.find(id);
                        if (color == colors.end()) return std::nullopt;
                        return color->second;
                      });
}

// The caller must make sure that `claim.capture` is present, since it is dereferenced without a
// check. The general outcome goes out first, then the references that were created, then those
// that had to make room.
void announce_learning(AppHandle& app, std::string_view speaker_id, const ClaimOutcome& claim) {
  const ReassignOutcome& capture = *claim.capture;
  emit_learning_outcome(app, speaker_id, capture);
  if (capture.primary_created)
    record_learning_outcome(app, *capture.primary_created, capture.speaker_label,
                            capture.meeting_id, false);
  for (const store::VoiceReferenceInfo& extra : capture.extra_created)
    record_learning_outcome(app, extra, capture.speaker_label, capture.meeting_id, false);
  // Each pair names the speaker and the slot of a reference that was removed, which may belong to
  // somebody other than the accepted speaker.
  for (const auto& [evicted_speaker, slot] : capture.ghost_evictions) {
    OrderedJson payload = OrderedJson::object();
    payload["speakerId"] = evicted_speaker;
    payload["slot"] = slot;
    (void)database::emit_to_windows(app, "voice_reference:deleted", payload);
  }
}

} // namespace

Result<CandidateList> list_candidate_suggestions(AppState& state, std::string_view meeting_id) {
  CandidateList list;
  // The live roster wins only when it has something to suggest for this meeting. When it comes
  // back empty, the received candidates are tried; without a database or a candidate store the
  // answer is an empty list and not an error.
  if (state.live_roster) list.entries = collect_meeting_proposals(*state.live_roster, meeting_id);
  if (!list.entries.empty() || !state.db || !state.received_candidates) return list;
  VORMA_ASSIGN_OR_RETURN(auto stored, refresh_received_candidates(state, meeting_id));
  list.entries = std::move(stored.stored);
  list.row_maybes_changed = stored.changed;
  return list;
}

// Runs in two stages: first the capture, which moves one line and may learn from it, then the
// plain claim of what is left. If the capture fails, the function returns before any line is
// claimed.
Result<ClaimOutcome> claim_candidate_segments(AppState& state,
                                              std::optional<LiveClipSource> live_audio,
                                              std::string_view meeting_id,
                                              std::string_view speaker_id,
                                              std::vector<std::string> segment_ids, bool live) {
  if (!state.db) return fail("The library database is not open");
  database::DbPool& pool = *state.db;
  std::optional<ClipExtractor> primary;
  // The running recording is used only if it belongs to this very meeting. Otherwise a window of
  // meeting time would be cut from another conversation and the speaker would learn a stranger's
  // voice.
  if (live && live_audio && live_audio->meeting_id == meeting_id) primary = live_audio->audio;
  const ClipExtractor audio =
      meeting_audio_sources(std::move(primary), state.voicerefs_dir, meeting_id);

  ClaimOutcome outcome;
  const std::optional<transcript::Segment> chosen =
      choose_capture_line(pool, meeting_id, segment_ids);
  if (!chosen) {
    log::info(kTarget,
              "accept_candidate: no source segment qualifies for voice-ref capture (all <{}s or "
              "missing embedding); falling back to claim-only path",
              kMinReferenceSeconds);
  } else {
    // Checked only now because the claim alone does not need the matcher: a suggestion of short
    // lines can be accepted without it.
    if (!state.active_matcher) return fail("The speaker matcher is not ready");
    const ClipWindow window = voice_ref_clip_window(*chosen);
    // The clip is cut from the line's own source. An empty result is passed on as it is: the line
    // is still moved, but there is no audio to learn from.
    std::optional<Clip> clip = audio(chosen->source, window.start, window.start + window.length);
    VORMA_ASSIGN_OR_RETURN(auto capture,
                           reassign_commit(state, *state.active_matcher, chosen->id, speaker_id,
                                           std::move(clip), audio, live, true, store::NoGuard{}));
    // The capture wrote its line and the lines it re-matched.
    std::erase(segment_ids, chosen->id);
    // A re-matched line has just received its speaker from the move, and claiming it would
    // overwrite that. With lines a, b, c, d, a capture of b and a re-match of c, only a and d
    // remain to be claimed.
    for (const SegmentAssignment& line : capture.rematched)
      std::erase(segment_ids, line.segment_id);
    outcome.capture_segment_id = chosen->id;
    outcome.capture = std::move(capture);
  }
  // A suggestion whose lines were all written by the capture needs no second transaction.
  if (!segment_ids.empty()) {
    VORMA_ASSIGN_OR_RETURN(outcome.claimed_segment_ids,
                           claim_lines(pool, meeting_id, speaker_id, segment_ids));
  }
  return outcome;
}

CommandResult db_list_candidate_suggestions_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(CandidateList list, run_blocking<CandidateList>(app, [&] {
                           return list_candidate_suggestions(*state, meeting_id);
                         }));
  // Listing may rewrite the stored received candidates, so this read has to announce a change. It
  // does so only when the stored list really differs.
  if (list.row_maybes_changed) database::emit_db_invalidated(app, {DbDomain::RowMaybes});
  OrderedJson out = OrderedJson::array();
  for (const RosterEntry& entry : list.entries) {
    // The entry itself does not carry its meeting, so the id is added to each object here.
    OrderedJson json = roster_entry_json(entry);
    json["meetingId"] = meeting_id;
    out.push_back(std::move(json));
  }
  return out;
}

CommandResult db_dismiss_candidate_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  AppHandle& app = call.app();
  VORMA_ASSIGN_OR_RETURN(bool dismissed, run_blocking<bool>(app, [&]() -> Result<bool> {
                           return dismiss_meeting_candidate(app, meeting_id, speaker_id);
                         }));
  // Dismissing something that is no longer suggested is a success without events, so a repeated
  // click stays silent.
  if (dismissed) {
    emit_candidate_event(app, "speaker:candidate_dismissed", meeting_id, speaker_id);
    database::emit_db_invalidated(app, {DbDomain::RowMaybes});
  }
  return OrderedJson();
}

CommandResult db_accept_candidate_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto meeting_id, call.arg<std::string>("meetingId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<AppState> state, call.state());
  VORMA_ASSIGN_OR_RETURN(std::shared_ptr<database::DbPool> pool, call.library());
  AppHandle& app = call.app();

  // Taken for good: whatever fails later, the suggestion does not come back.
  using Taken = std::optional<TakenCandidate>;
  // Taking comes first so that two acceptances of the same suggestion cannot both go on: the
  // second finds nothing and ends at the check below.
  VORMA_ASSIGN_OR_RETURN(Taken taken, run_blocking<Taken>(app, [&]() -> Result<Taken> {
                           return take_candidate(app, meeting_id, speaker_id);
                         }));
  if (!taken) return OrderedJson();

  using Ids = std::vector<std::string>;
  // Drops the lines whose channel is locked, and ids whose line is gone. This happens before the
  // speaker joins, so a suggestion without a usable line adds nobody to the meeting.
  VORMA_ASSIGN_OR_RETURN(Ids kept, run_blocking<Ids>(app, [&]() -> Result<Ids> {
                           Ids usable;
                           for (const std::string& id : taken->source_segment_ids)
                             if (store::segment_channel_unlocked(*pool, meeting_id, id))
                               usable.push_back(id);
                           return usable;
                         }));
  // The suggestion has already been taken, so the windows must hear that it is gone even though
  // nothing was accepted.
  if (kept.empty()) {
    emit_candidate_event(app, "speaker:candidate_dismissed", meeting_id, speaker_id);
    database::emit_db_invalidated(app, {DbDomain::RowMaybes});
    return OrderedJson();
  }

  // Sent before the writes that follow, because the suggestion stays gone even if one of them
  // fails.
  emit_candidate_event(app, "speaker:candidate_accepted", meeting_id, speaker_id);
  VORMA_TRY(store::add_meeting_participant(app, meeting_id, speaker_id));

  // Read once and used for both the choice of audio and the capture, so that the two agree even if
  // the recording ends in the meantime.
  const bool live = store::meeting_is_live(app, meeting_id);
  std::optional<LiveClipSource> live_audio;
  if (live) live_audio = live_clip_source(app);
  VORMA_ASSIGN_OR_RETURN(ClaimOutcome claim, run_blocking<ClaimOutcome>(app, [&] {
                           return claim_candidate_segments(*state, live_audio, meeting_id,
                                                           speaker_id, kept, live);
                         }));

  // The new assignments go out before the news about learning, so a window knows whose lines they
  // are when the voice reference is announced.
  announce_accepted(app, *pool, claim, speaker_id, *taken);
  if (claim.capture) announce_learning(app, speaker_id, claim);
  // The full sweep is asked for only if the capture created a main reference or added a
  // participant. A claim without a capture still settles the channels, but without that sweep.
  const bool full_sweep =
      claim.capture && (claim.capture->primary_created || claim.capture->participant_added);
  settle_locked_channels(app, meeting_id, full_sweep);
  return OrderedJson();
}

} // namespace vorma::app::speaker::commands
