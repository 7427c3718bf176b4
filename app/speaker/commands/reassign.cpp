/*
 * Moves a line to another speaker and then tells the rest of the app. reassign_segment_tx drops
 * stale or needless requests, gathers a context and has reassign_blocking collect audio and call
 * the commit. Its outcome goes to apply_reassignment, which announces the move and settles what
 * depends on it; an empty outcome means that nothing changed and nothing is to be announced. The
 * command joins the two halves, and during a live session it also accepts a pick for a line that
 * is not stored yet.
 */
#include "app/speaker/commands/reassign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "app/commands/command_context.h"
#include "app/database/invalidation.h"
#include "app/database/neighbours.h"
#include "app/database/pool.h"
#include "app/engine/persistence/lock_proposal.h"
#include "app/frame/blocking.h"
#include "app/frame/state.h"
#include "app/meetings/people_titles.h"
#include "app/speaker/commands/live_audio.h"
#include "app/speaker/commands/live_pick.h"
#include "app/speaker/effective_vocabulary.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/meeting_audio_sources.h"
#include "app/speaker/received/received.h"
#include "app/speaker/store/announcements.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/voice_ref_audio.h"
#include "app/speaker/voice_refs/anchor_sweep.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "app/transcript/segments.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::commands {
namespace {

constexpr std::string_view kTarget = "vorma_app::commands::reassign";

using ColorMap = std::map<std::string, std::int32_t, std::less<>>;

// The moved line's speaker first, then each re-matched speaker once.
std::vector<std::string> speakers_to_colour(std::string_view speaker_id,
                                            const ReassignOutcome& outcome) {
  // Order is kept and repeats are dropped: a move to "cy" that re-matches lines to "cy", "bo" and
  // "cy" gives "cy", "bo".
  std::vector<std::string> ids{std::string(speaker_id)};
  for (const SegmentAssignment& line : outcome.rematched)
    if (std::find(ids.begin(), ids.end(), line.speaker_id) == ids.end())
      ids.push_back(line.speaker_id);
  return ids;
}

AssignmentBatch moved_batch(std::string_view segment_id, std::string_view speaker_id,
                            const ReassignOutcome& outcome) {
  // One batch carries the whole effect of the move. The picked line comes first and is marked
  // Manual, while re-matched lines are copied as the outcome holds them.
  AssignmentBatch batch;
  std::optional<float> confidence = outcome.confidence;
  // JSON has no number for NaN or infinity, so such a confidence is sent as absent.
  if (confidence && !std::isfinite(*confidence)) confidence.reset();
  batch.assignments.push_back({std::string(segment_id), std::string(speaker_id),
                               outcome.speaker_label, AssignmentKind::Manual, confidence,
                               std::nullopt});
  batch.assignments.insert(batch.assignments.end(), outcome.rematched.begin(),
                           outcome.rematched.end());
  batch.unassignments = outcome.unassigned;
  return batch;
}

// Steps 2–4 of the tail: the colours (null for all when their read failed),
// the batch and the invalidation.
void announce_move(AppHandle& app, database::DbPool* pool, std::string_view segment_id,
                   std::string_view speaker_id, const ReassignOutcome& outcome) {
  ColorMap colors;
  if (pool) {
    // The ids are computed before the work starts and travel in the lambda. The pool is only
    // borrowed, so the caller has to keep its owner alive until this returns.
    auto read = run_blocking<ColorMap>(app, [pool, ids = speakers_to_colour(speaker_id, outcome)] {
      ColorMap colors;
      for (const std::string& id : ids)
        colors.emplace(id, store::speaker_color(*pool, id));
      return Result<ColorMap>(std::move(colors));
    });
    // A failed read is not passed on: the move is already stored, and the windows must hear of it
    // even without colours.
    if (read) colors = std::move(*read);
  }
  emit_batch_assigned(app, moved_batch(segment_id, speaker_id, outcome),
                      [&colors](std::string_view id) -> std::optional<std::int32_t> {
                        const auto color = colors.find(id);
                        if (color == colors.end()) return std::nullopt;
                        return color->second;
                      });
}

void announce_voice_references(AppHandle& app, const ReassignOutcome& outcome) {
  // Extra references are announced only along with a primary one. Evicted slots below are
  // announced in either case, since a move can drop a reference without creating one.
  if (outcome.primary_created) {
    record_learning_outcome(app, *outcome.primary_created, outcome.speaker_label,
                            outcome.meeting_id, false);
    for (const store::VoiceReferenceInfo& extra : outcome.extra_created)
      record_learning_outcome(app, extra, outcome.speaker_label, outcome.meeting_id, false);
  }
  for (const auto& [speaker_id, slot] : outcome.ghost_evictions) {
    OrderedJson payload = OrderedJson::object();
    payload["speakerId"] = speaker_id;
    payload["slot"] = slot;
    (void)database::emit_to_windows(app, "voice_reference:deleted", payload);
  }
}

// A speaker new to the meeting: the live roster confirms it (and the engine
// hears its name), or a received meeting's pending suggestion of it goes.
void welcome_new_participant(AppHandle& app, AppState& state, std::string_view speaker_id,
                             const ReassignOutcome& outcome, bool live) {
  // A live meeting takes the first branch only; received suggestions are looked at for other
  // meetings, and only if the state holds that table.
  if (live) {
    (void)dismiss_roster_candidate(app, outcome.meeting_id, speaker_id);
    refresh_vocabulary_for_meeting_async(app, outcome.meeting_id);
  } else if (state.received_candidates) {
    dismiss_received_candidate(*state.received_candidates, app, outcome.meeting_id, speaker_id);
  }
}

} // namespace

// Takes the active meeting and the live audio source once, so the blocking work decides on the
// situation at the time of this call, even if the session ends meanwhile.
ReassignContext build_reassign_context(AppHandle& app) {
  ReassignContext context;
  context.state = app.state();
  context.active_meeting_id = database::active_meeting_id_of_app(app);
  context.live_audio = live_clip_source(app);
  return context;
}

// Needs an open library and a ready active matcher, and fails with a message when either is
// absent. It reads the line only to find audio for it; the guard is handed on to the commit
// untouched.
Result<ReassignOutcome> reassign_blocking(const ReassignContext& context,
                                          std::string_view segment_id, std::string_view speaker_id,
                                          const store::ReassignGuard& guard) {
  if (!context.state || !context.state->db) return fail("The library database is not open");
  AppState& state = *context.state;
  auto loaded = transcript::fetch_segment(*state.db, segment_id);
  if (!loaded)
    return fail("reassign: failed to load segment {}: {}", segment_id, loaded.error().message);

  bool live = false;
  std::optional<Clip> clip;
  // This extractor yields no clip. It stays in use when the line is not found: the commit is still
  // called, with no clip and live false, and its answer is returned.
  ClipExtractor clips = [](std::string_view, double, double) { return std::optional<Clip>(); };
  if (const auto& segment = *loaded) {
    live = context.active_meeting_id == segment->meeting_id;
    std::optional<ClipExtractor> primary;
    // Being live is not enough: the audio source must belong to the same meeting, or the clip
    // could come from another conversation. Otherwise no primary source is passed, and the stored
    // audio directory and meeting id are what remains to search.
    if (live && context.live_audio && context.live_audio->meeting_id == segment->meeting_id)
      primary = context.live_audio->audio;
    clips = meeting_audio_sources(std::move(primary), state.voicerefs_dir, segment->meeting_id);
    const ClipWindow window = voice_ref_clip_window(*segment);
    // The window holds a start and a length, but the extractor takes a start and an end: a window
    // at 20 with length 5 is cut from 20 to 25.
    clip = clips(segment->source, window.start, window.start + window.length);
  }
  if (!state.active_matcher) return fail("The speaker matcher is not ready");
  // Both the finished clip of this line and the extractor are passed, so that the commit can cut
  // further clips itself.
  return reassign_commit(state, *state.active_matcher, segment_id, speaker_id, std::move(clip),
                         clips, live, true, guard);
}

// There are three results to tell apart: an outcome when the move was committed, an empty optional
// when there was nothing to do, and an error when it failed. Callers must announce only the first.
Result<std::optional<ReassignOutcome>> reassign_segment_tx(AppHandle& app, ReassignOrigin origin,
                                                           std::string_view segment_id,
                                                           std::string_view speaker_id) {
  using Nothing = std::optional<ReassignOutcome>;
  auto state = app.state();
  if (!state || !state->db) return fail("The library database is not open");
  const auto pool = state->db;
  const bool identify = origin == ReassignOrigin::Identify;

  VORMA_ASSIGN_OR_RETURN(
      const auto segment,
      run_blocking<std::optional<transcript::Segment>>(
          app,
          [pool, id = std::string(segment_id)]() -> Result<std::optional<transcript::Segment>> {
            auto loaded = transcript::fetch_segment(*pool, id);
            if (!loaded)
              return fail("reassign: failed to load segment {}: {}", id, loaded.error().message);
            return loaded;
          }));
  // A queued identification may outlive its line, so a missing line ends it quietly. A manual move
  // goes on to the commit instead.
  if (identify && !segment) {
    log::info(kTarget, "identify: segment {} deleted before pick — dropping stale queue row",
              segment_id);
    return Nothing();
  }
  // Holds for both origins. A line without a speaker never equals the target, so it passes.
  if (segment && segment->speaker_id == speaker_id) {
    log::info(kTarget, "reassign: segment {} already assigned to speaker {} — no-op", segment_id,
              speaker_id);
    return Nothing();
  }
  // Identification only fills gaps. If the line belongs to "bo" and the pick is "cy", an Identify
  // request is dropped while a Manual one moves the line.
  if (identify && segment && segment->speaker_id) {
    log::info(kTarget, "identify: segment {} already attributed — dropping stale queue row",
              segment_id);
    return Nothing();
  }

  store::ReassignGuard guard = store::NoGuard{};
  // The checks above used an earlier read, and the line may gain a speaker before the commit. The
  // guard carries the same condition into the commit, so that a late identification does not
  // overwrite that choice.
  if (identify) guard = store::StillUnassigned{std::string(segment_id)};
  auto outcome = run_blocking<ReassignOutcome>(
      app, [context = build_reassign_context(app), segment = std::string(segment_id),
            speaker = std::string(speaker_id),
            guard] { return reassign_blocking(context, segment, speaker, guard); });
  if (!outcome) {
    // The abort is recognised by its exact message. Adding a prefix to it on the way here would
    // turn a stale pick into a reported failure.
    if (outcome.error().message == store::kStalePickAbort) return Nothing();
    return std::unexpected(std::move(outcome).error());
  }
  return Nothing(std::move(*outcome));
}

// The move is stored by the time this runs, so a failure is logged and not returned.
void settle_locked_channels(AppHandle& app, std::string_view meeting_id, bool full_sweep) {
  const Status settled = full_sweep ? store::sweep_channel_locks_and_announce(app, meeting_id)
                                    : store::apply_copied_lock_hints_and_announce(app, meeting_id);
  if (!settled)
    log::error(kTarget, "locked-channel settle failed (meeting={}): {}", meeting_id,
               settled.error().message);
}

// Expects an outcome that is already committed. The move itself is announced before its
// consequences: voice references, participants, channel locks and title.
void apply_reassignment(AppHandle& app, std::string_view segment_id, std::string_view speaker_id,
                        const ReassignOutcome& outcome) {
  // Held to the end of the function, which keeps the borrowed pool alive during the announcements.
  // Without a state the batch goes out with no colours and no participant is welcomed.
  const auto state = app.state();
  emit_learning_outcome(app, speaker_id, outcome);
  announce_move(app, state ? state->db.get() : nullptr, segment_id, speaker_id, outcome);
  announce_voice_references(app, outcome);

  // Asked afresh, not taken from the commit, so a meeting that ended in between is treated as no
  // longer live.
  const bool live = database::active_meeting_id_of_app(app) == outcome.meeting_id;
  if (outcome.participant_added && state)
    welcome_new_participant(app, *state, speaker_id, outcome, live);

  // A new voice reference or a new participant can change what the channels should be locked to,
  // so either one asks for the full sweep. A move to a known participant that created no reference
  // only applies the copied hints.
  settle_locked_channels(app, outcome.meeting_id,
                         outcome.primary_created.has_value() || outcome.participant_added);
  if (live) engine::withdraw_lock_proposals(app, outcome.meeting_id);
  meetings::refresh_people_title(app, {outcome.meeting_id});
}

CommandResult db_reassign_segment_speaker_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto segment_id, call.arg<std::string>("segmentId"));
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, call.arg<std::string>("speakerId"));
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  VORMA_ASSIGN_OR_RETURN(auto pool, call.library());
  AppHandle& app = call.app();

  const std::optional<double> now = live_session_clock(*state);
  // Recorded before the library is searched. A line stored between the two steps then finds its
  // pick waiting; with the search first, it could be missed by both.
  if (now) record_live_pick(*state, segment_id, speaker_id, *now);

  VORMA_ASSIGN_OR_RETURN(auto stored,
                         run_blocking<std::optional<transcript::Segment>>(app, [pool, segment_id] {
                           return transcript::fetch_segment(*pool, segment_id);
                         }));
  // The line is in the library, so the waiting pick is withdrawn and the normal move takes over.
  if (stored) {
    (void)forget_live_pick(*state->live_picks, segment_id);
    VORMA_ASSIGN_OR_RETURN(
        auto outcome, reassign_segment_tx(app, ReassignOrigin::Manual, segment_id, speaker_id));
    // An empty outcome, such as a line that already has this speaker, still answers with null as a
    // success, but nothing is announced.
    if (outcome) apply_reassignment(app, segment_id, speaker_id, *outcome);
    return OrderedJson();
  }
  if (now) {
    // The line is still on its way from the live engine: the pick waits in
    // the live-pick table and the windows show it at once.
    VORMA_TRY(run_blocking(app, [&app, pool, segment_id, speaker_id]() -> Status {
      emit_provisional_pick(app, *pool, segment_id, speaker_id);
      return {};
    }));
    return OrderedJson();
  }
  // Reached only without a live session, when no engine could still deliver the line.
  return fail("Segment {} not found", segment_id);
}

} // namespace vorma::app::speaker::commands
