/*
 * Turns a manual speaker correction into one database transaction, then brings the in-memory
 * matchers in line with what was stored. The commit first gathers everything as a plan: the manual
 * move, a possible new reference from the line, and the changes a re-match of the meeting yields
 * when it already hears that reference. Extra references are chosen from those changes, so
 * planning, sweep and extras must run in this order. Banks learn and forget references after the
 * transaction has succeeded, because it may skip lines or fail as a whole.
 */
#include "app/speaker/voice_refs/plan.h"

#include <array>

#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/store/received.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/post_commit.h"
#include "app/speaker/voice_refs/rematch.h"
#include "app/speaker/voice_refs/slot_fill.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

constexpr std::string_view kCommitTarget = "vorma_app::speaker::voice_refs";
constexpr std::string_view kPlanTarget = "vorma_app::speaker::voice_refs::plan";

// An embedding that is present but has no bytes counts as missing, so callers may decode the blob
// once this returns true.
bool has_embedding(const transcript::Segment& segment) {
  return segment.embedding && !segment.embedding->empty();
}

// A manual move is as confident as the speaker's cached voice is near; at
// the confidence distance or beyond it claims nothing.
std::optional<float> manual_confidence(SpeakerMatcher& matcher, const transcript::Segment& segment,
                                       std::string_view speaker_id) {
  if (!has_embedding(segment)) return std::nullopt;
  const std::vector<float> embedding = inference::embedding_from_blob(*segment.embedding);
  // The search is limited to the chosen speaker: the question is how near this voice is to theirs,
  // not who is nearest overall.
  const std::array<std::string, 1> allowed{std::string(speaker_id)};
  const MatchDecision nearest = nearest_in_list(matcher, embedding, allowed);
  // No distance means the matcher holds nothing to compare for this speaker. At 0.1 the tests
  // expect a confidence of 0.75; at 0.45 the limit is passed and there is none.
  if (!nearest.distance || *nearest.distance >= 0.4f) return std::nullopt;
  return distance_confidence(*nearest.distance);
}

} // namespace

// The checks run from cheap to costly, and the first that fails names the reason. The order
// matters to reassign_commit: every reason after NoEmbedding implies that the segment has an
// embedding, which it dereferences for NoCarveableAudio.
std::variant<PlannedVoiceReference, PlanSkipReason>
plan_voice_reference(database::DbPool& pool, const transcript::Segment& segment,
                     std::string_view speaker_id, const std::optional<Clip>& primary_clip) {
  const double length = segment.end_time - segment.start_time;
  if (length < kMinReferenceSeconds) {
    log::info(kPlanTarget, "auto-fill: skipped — {:.1f}s < {:.1f}s min (source={})", length,
              kMinReferenceSeconds, segment.source);
    return PlanSkipReason::TooShort;
  }
  if (!has_embedding(segment)) {
    log::info(kPlanTarget, "auto-fill: skipped — no embedding (source={}, id={})", segment.source,
              segment.id);
    return PlanSkipReason::NoEmbedding;
  }

  // The lambda gives the macro its own function to return from, so a failed checkout becomes an
  // error in free_slot. It also ends the reader's scope before the copied check below uses the
  // pool.
  auto free_slot = [&]() -> Result<std::optional<std::int32_t>> {
    VORMA_ASSIGN_OR_RETURN(auto reader, pool.checkout_reader());
    return store::next_free_voice_ref_slot(reader.connection(), speaker_id);
  }();
  if (!free_slot) {
    log::warn(kPlanTarget, "auto-fill: slot query failed for {}: {}", speaker_id,
              free_slot.error().message);
    return PlanSkipReason::SlotQueryFailed;
  }
  // Two layers: the outer result says whether the query worked, the inner optional whether a slot
  // is free. Full slots are reported ahead of missing audio, so the re-match then runs without the
  // line's own voice.
  if (!*free_slot) {
    log::info(kPlanTarget, "auto-fill: skipped — all slots full for {}", speaker_id);
    return PlanSkipReason::AllSlotsFull;
  }

  // A copied line is another device's audio: it never teaches a voice, and a
  // failed check counts as copied.
  if (!primary_clip || store::is_segment_copied(pool, segment.id)) {
    log::info(kPlanTarget, "auto-fill: skipped — no carveable audio (source={}, id={})",
              segment.source, segment.id);
    return PlanSkipReason::NoCarveableAudio;
  }

  // The carved clip can be shorter than its line: a 9 s line with a 6.9 s clip passes the first
  // length check and is refused here, with the same reason.
  const double seconds = clip_seconds(*primary_clip);
  if (seconds < kMinReferenceSeconds) {
    log::info(kPlanTarget,
              "auto-fill: skipped — carved clip {:.1f}s < {:.1f}s min (segment={:.1f}s, source={})",
              seconds, kMinReferenceSeconds, length, segment.source);
    return PlanSkipReason::TooShort;
  }
  PlannedVoiceReference planned;
  planned.label = store::speaker_label(pool, speaker_id);
  store::PlannedVoiceRef& ref = planned.ref;
  ref.speaker_id = std::string(speaker_id);
  ref.slot = **free_slot;
  ref.embedding = *segment.embedding;
  ref.audio_clip = *primary_clip;
  // The duration describes the stored audio, not the line: a 9 s line with a 7.0 s clip is stored
  // as 7.0.
  ref.duration = seconds;
  ref.ambiguous = segment.embedding_ambiguous;
  ref.provenance = {segment.meeting_id, segment.id, segment.source};
  return planned;
}

std::shared_ptr<SpeakerMatcher> meeting_matcher_with_speaker(database::DbPool& pool,
                                                             std::string_view meeting_id,
                                                             std::string_view speaker_id) {
  std::shared_ptr<SpeakerMatcher> matcher = build_meeting_matcher(pool, meeting_id);
  // With no matcher for the meeting, an empty one takes its place, so callers can dereference the
  // result.
  if (!matcher) matcher = std::make_shared<SpeakerMatcher>();
  if (!matcher_has_speaker(*matcher, speaker_id)) promote_speaker(*matcher, pool, speaker_id);
  return matcher;
}

// Call it before rematch_sweep, which receives the guards and would otherwise not know of the
// user's choice for this line.
void pin_reassigned_segment(database::DbPool& pool, RematchGuards& guards,
                            std::string_view segment_id, std::string_view speaker_id) {
  record_anchor_override(guards, AnchorOverride{.segment_id = std::string(segment_id),
                                                .speaker_id = std::string(speaker_id),
                                                .label = store::speaker_label(pool, speaker_id),
                                                .strong = true,
                                                .anchor_matched = false});
}

// Every read and choice comes before the one transaction, and the banks follow the stored
// references after it. An early return therefore leaves the segments and references in the
// database untouched.
Result<ReassignOutcome> reassign_commit(AppState& state, SpeakerMatcher& active,
                                        std::string_view segment_id, std::string_view speaker_id,
                                        std::optional<Clip> primary_clip,
                                        const ClipExtractor& clip_source, bool active_meeting,
                                        bool pin_participant, const store::ReassignGuard& guard) {
  if (!state.db) return fail("The library database is not open");
  database::DbPool& pool = *state.db;

  if (active_meeting && !matcher_has_speaker(active, speaker_id))
    promote_speaker(active, pool, speaker_id);
  ReassignOutcome outcome;
  // The matcher's cached label is preferred and the store is asked only when there is none; the
  // label may still be empty, which the log shows as a question mark.
  outcome.speaker_label = cached_speaker_label(active, speaker_id);
  if (!outcome.speaker_label) outcome.speaker_label = store::speaker_label(pool, speaker_id);
  log::info(kCommitTarget,
            "=== MANUAL REASSIGN: segment={} → speaker={} ({}) (active={}) ===", segment_id,
            speaker_id, outcome.speaker_label.value_or("?"), active_meeting);

  VORMA_ASSIGN_OR_RETURN(auto found, transcript::fetch_segment(pool, segment_id));
  if (!found) return fail("Segment {} not found", segment_id);
  const transcript::Segment& segment = *found;
  outcome.meeting_id = segment.meeting_id;

  store::ReassignmentPlan plan;
  if (pin_participant)
    plan.participant = store::ParticipantAttach{segment.meeting_id, std::string(speaker_id)};
  // The line's own embedding is the key for finding other speakers' identical references, so a
  // line without one evicts nothing.
  if (has_embedding(segment))
    plan.ghost_eviction = store::GhostEviction{std::string(speaker_id), *segment.embedding};

  // Read before the transaction, since afterwards the new reference itself would make the answer
  // true.
  if (auto refs = store::fetch_voice_references(pool, speaker_id)) {
    outcome.speaker_had_refs_before = !refs->empty();
  } else {
    // Unknown: better no "first voice reference" toast than a wrong one.
    log::warn(kCommitTarget, "reassign: fetch_voice_references({}) failed, suppressing toast: {}",
              speaker_id, refs.error().message);
    outcome.speaker_had_refs_before = true;
  }
  outcome.segment_duration_seconds = segment.end_time - segment.start_time;

  // The re-match already hears the speaker's new voice: the planned
  // reference, or the line itself when only its audio is missing.
  auto planned = plan_voice_reference(pool, segment, speaker_id, primary_clip);
  // These references take part in the sweep without being put into a matcher, so nothing has to be
  // taken back if the commit fails.
  std::vector<TransientReference> transients;
  if (const auto* primary = std::get_if<PlannedVoiceReference>(&planned)) {
    transients.push_back({std::string(speaker_id),
                          inference::embedding_from_blob(primary->ref.embedding), primary->label});
    outcome.plan_result = kPlanned;
  } else {
    const PlanSkipReason reason = std::get<PlanSkipReason>(planned);
    // Skip reasons take the values 0 to 4, which keeps them apart from kPlanned at 255.
    outcome.plan_result = static_cast<std::uint8_t>(reason);
    if (reason == PlanSkipReason::NoCarveableAudio) {
      transients.push_back({std::string(speaker_id),
                            inference::embedding_from_blob(*segment.embedding),
                            outcome.speaker_label});
    } else {
      log::info(kCommitTarget,
                "reassign: no new voice ref planned → re-match runs against cached refs only");
    }
  }

  // Owns the temporary matcher until the function ends, because sweep_matcher refers into it; for
  // the active meeting it stays null and the live bank is used.
  std::shared_ptr<SpeakerMatcher> working;
  if (!active_meeting) working = meeting_matcher_with_speaker(pool, segment.meeting_id, speaker_id);
  SpeakerMatcher& sweep_matcher = active_meeting ? active : *working;

  // Measured against the matcher without the transient reference. That one is the line's own
  // embedding, so including it would compare the line with itself.
  outcome.confidence = manual_confidence(sweep_matcher, segment, speaker_id);
  plan.updates.push_back(
      store::ManualUpdate{std::string(segment_id), std::string(speaker_id), outcome.confidence});

  VORMA_ASSIGN_OR_RETURN(auto segments,
                         transcript::fetch_meeting_segments(pool, segment.meeting_id,
                                                            transcript::kSegmentColumns, false));
  RematchGuards guards = anchored_segment_ids(pool, segment.meeting_id);
  // Pinned after the existing anchors are loaded and before the sweep reads them, so the sweep
  // sees the new speaker and not just the stored state.
  pin_reassigned_segment(pool, guards, segment_id, speaker_id);
  const std::vector<SweepChange> changes =
      rematch_sweep(sweep_matcher, segment.meeting_id, segments, segment_id, transients, guards);
  // The updates go into the plan, while the reports stay here until the transaction tells which
  // lines it skipped.
  BatchFromChanges from_changes = changes_to_batch(changes);
  for (auto& update : from_changes.updates)
    plan.updates.push_back(std::move(update));

  // The primary reference, when planned, leads the plan's references.
  std::size_t primary_count = 0;
  if (auto* primary = std::get_if<PlannedVoiceReference>(&planned)) {
    // Copied out first because the next line moves the reference away. The slot is still free in
    // the database, so the extras must be told to leave it alone.
    const std::int32_t primary_slot = primary->ref.slot;
    plan.voice_refs.push_back(std::move(primary->ref));
    primary_count = 1;
    for (auto& extra :
         choose_extra_references(pool, speaker_id, primary_slot, changes, clip_source))
      plan.voice_refs.push_back(std::move(extra));
  }

  VORMA_ASSIGN_OR_RETURN(auto committed, store::reassign_segment_speaker(pool, plan, guard));

  drop_skipped(from_changes.reports, committed.skipped_segment_ids);
  outcome.rematched = std::move(from_changes.reports.assignments);
  outcome.unassigned = std::move(from_changes.reports.unassignments);
  outcome.participant_added = committed.participant_added;

  // The creation times run parallel to plan.voice_refs, so that list must keep its order after the
  // commit. A missing time means the reference was not stored: if the extra at index 1 was
  // skipped, neither the outcome nor the live bank gets it.
  for (std::size_t i = 0; i < plan.voice_refs.size(); ++i) {
    if (i >= committed.ref_created_at.size() || !committed.ref_created_at[i]) continue;
    const store::PlannedVoiceRef& ref = plan.voice_refs[i];
    // Only the active meeting's bank learns; a correction in another meeting leaves the new voice
    // out of it.
    if (active_meeting) remember_committed_reference(active, ref, outcome.speaker_label);
    store::VoiceReferenceInfo info = committed_reference_info(ref, *committed.ref_created_at[i]);
    if (i < primary_count)
      outcome.primary_created = std::move(info);
    else
      outcome.extra_created.push_back(std::move(info));
  }

  // A deleted reference must leave every bank that could still score with it.
  outcome.ghost_evictions = std::move(committed.evicted_refs);
  // Unlike learning, forgetting does not depend on active_meeting: a reference deleted from the
  // store has to go from the live and the candidate bank alike.
  const std::array<SpeakerMatcher*, 2> banks{&active, state.candidate_matcher.get()};
  forget_evicted_references(banks, outcome.ghost_evictions);

  log::info(kCommitTarget,
            "reassign: committed — primary_vref={}, rematched={}, unassigned={}, extra_vrefs={}, "
            "ghost_evictions={}",
            outcome.primary_created.has_value(), outcome.rematched.size(),
            outcome.unassigned.size(), outcome.extra_created.size(),
            outcome.ghost_evictions.size());
  return outcome;
}

} // namespace vorma::app::speaker
