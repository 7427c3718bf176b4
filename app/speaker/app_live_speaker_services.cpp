/*
 * Connects live speaker attribution to the application's matchers and library. Each call fetches
 * the shared state through the handle again, picks the matcher or database it needs, and forwards
 * to a free function of the speaker, store or commands namespace. The private helpers state() and
 * matcher() decide whether there is anything to ask; when they give null, the method falls back to
 * a neutral answer, such as an empty value, zero or false, instead of an error. Store failures are
 * a separate matter and still reach the caller through Result.
 */
#include "app/speaker/app_live_speaker_services.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/speaker/commands/live_pick.h"
#include "app/speaker/matcher_mutations.h"
#include "app/speaker/session_anchors.h"
#include "app/speaker/store/channel_sweep.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/speakers.h"
#include "app/speaker/store/voice_refs.h"
#include "app/speaker/voice_refs/learning_outcome.h"
#include "app/speaker/voice_refs/opportunistic.h"
#include "app/speaker/voice_refs/rematch.h"
#include "vorma-inference/embedding.h"

namespace vorma::app::speaker {
namespace {

// The flag alone picks the mode; how short a segment must be to count as short is the caller's
// decision.
MatchMode mode_of(bool short_segment) {
  return short_segment ? MatchMode::ShortProbe : MatchMode::Normal;
}

} // namespace

// Treats a state without a database as no state at all, and the methods that dereference state->db
// rely on that test. The returned shared_ptr keeps the state alive while the caller works with it.
std::shared_ptr<AppState> AppLiveSpeakerServices::state() const {
  auto state = app_.state();
  return state && state->db ? state : nullptr;
}

// Asks app_.state() directly and not state(), so matching against references already in memory
// needs no database. A kind other than Active gets the candidate matcher. The result may be null,
// so callers test it before use.
std::shared_ptr<SpeakerMatcher> AppLiveSpeakerServices::matcher(MatcherKind kind) const {
  auto state = app_.state();
  if (!state) return nullptr;
  return kind == MatcherKind::Active ? state->active_matcher : state->candidate_matcher;
}

// An empty optional means there was no matcher to ask, which differs from a decision that names
// nobody. The speaker:: qualifier on the inner call is required: inside the class the bare name
// would find this member and not the free function.
std::optional<MatchDecision>
AppLiveSpeakerServices::score_speakers(MatcherKind kind, std::span<const float> embedding,
                                       bool short_segment) {
  auto bank = matcher(kind);
  if (!bank) return std::nullopt;
  return speaker::score_speakers(*bank, embedding, {}, mode_of(short_segment));
}

// Without a matcher the caller gets a default-constructed decision, so unlike with score_speakers
// the missing matcher cannot be told apart by type.
MatchDecision AppLiveSpeakerServices::match_segment(MatcherKind kind,
                                                    std::span<const float> embedding,
                                                    bool short_segment) {
  auto bank = matcher(kind);
  if (!bank) return {};
  return speaker::match_segment(*bank, embedding, mode_of(short_segment));
}

// Takes a decision that was already made and hands it on for adjustment. Without a library the
// decision comes back unchanged, so the caller can use the return value in either case.
MatchDecision AppLiveSpeakerServices::match_with_anchors(std::string_view meeting_id,
                                                         std::string_view source, double start_time,
                                                         MatchDecision decision,
                                                         std::span<const float> embedding,
                                                         bool short_segment) {
  auto state = this->state();
  if (!state) return decision;
  // The anchors object is built for this one call, from the meeting, the source and the segment's
  // start time; this class keeps none of it between calls.
  SessionAnchors anchors =
      SessionAnchors::live(*state->db, std::string(meeting_id), std::string(source), start_time);
  return speaker::match_with_anchors(anchors, std::move(decision), embedding,
                                     mode_of(short_segment));
}

std::optional<NearestSpeaker>
AppLiveSpeakerServices::nearest_speaker(MatcherKind kind, std::span<const float> embedding) {
  auto bank = matcher(kind);
  if (!bank) return std::nullopt;
  return speaker::nearest_speaker(*bank, embedding);
}

// The candidates are limited to the allowed ids, and a missing matcher yields the same default
// decision as in match_segment.
MatchDecision AppLiveSpeakerServices::nearest_in_list(MatcherKind kind,
                                                      std::span<const float> embedding,
                                                      std::span<const std::string> allowed) {
  auto bank = matcher(kind);
  if (!bank) return {};
  return speaker::nearest_in_list(*bank, embedding, allowed);
}

std::vector<RankedSpeaker>
AppLiveSpeakerServices::rank_cached_speakers(MatcherKind kind, std::span<const float> embedding) {
  auto bank = matcher(kind);
  if (!bank) return {};
  return speaker::rank_cached_speakers(*bank, embedding);
}

// A lookup by id, with no embedding involved: the first entry in the matcher's order with that id
// is returned, and nullopt covers both an unknown id and a missing matcher.
std::optional<CachedSpeaker>
AppLiveSpeakerServices::nearest_cached_entry(MatcherKind kind, std::string_view speaker_id) {
  auto bank = matcher(kind);
  if (!bank) return std::nullopt;
  // The lock is held for the whole scan, and the found entry is copied into the result before it
  // is released. Returning a reference instead would let the caller read the entry outside the
  // lock.
  auto entries = bank->lock();
  for (const CachedSpeaker& entry : *entries)
    if (entry.speaker_id == speaker_id) return entry;
  return std::nullopt;
}

bool AppLiveSpeakerServices::matcher_has_speaker(MatcherKind kind, std::string_view speaker_id) {
  auto bank = matcher(kind);
  return bank && speaker::matcher_has_speaker(*bank, speaker_id);
}

// Needs both the library and the matcher; if either is absent the call does nothing, and the void
// return gives the caller no sign of it.
void AppLiveSpeakerServices::promote_speaker(MatcherKind kind, std::string_view speaker_id) {
  auto state = this->state();
  auto bank = matcher(kind);
  if (state && bank) speaker::promote_speaker(*bank, *state->db, speaker_id);
}

// Works on a matcher built for this meeting, so the active and candidate matchers are not handed
// to the re-match. The speaker id serves only as a gate: if that speaker is not in the working
// matcher the batch is empty, otherwise the re-match runs for the meeting as a whole and is not
// limited to that speaker.
Result<AssignmentBatch> AppLiveSpeakerServices::rematch_meeting(std::string_view meeting_id,
                                                                std::string_view speaker_id) {
  auto state = this->state();
  if (!state) return AssignmentBatch{};
  auto working = build_meeting_matcher(*state->db, meeting_id);
  if (!speaker::matcher_has_speaker(*working, speaker_id)) return AssignmentBatch{};
  return speaker::rematch_meeting(*state->db, *working, meeting_id);
}

// Returns true only when opportunistic_fill stored something, and in that case the outcome has
// been recorded before the return.
bool AppLiveSpeakerServices::learn_from_line(AppHandle& app, const LearningRequest& request) {
  auto state = this->state();
  if (!state) return false;
  // Audio is optional: without samples the clip stays empty and the embedding is still offered for
  // learning.
  std::optional<Clip> clip;
  if (request.audio) clip = clip_from_samples(*request.audio);
  const LiveSegmentContext context{request.meeting_id, request.segment_id, request.source};
  auto stored = opportunistic_fill(*state, *state->active_matcher,
                                   inference::embedding_to_blob(request.embedding),
                                   request.speaker_id, request.duration, clip, context);
  if (!stored) return false;
  record_learning_outcome(app, *stored, std::nullopt, request.meeting_id, true);
  return true;
}

// Without a library a channel counts as unlocked, while a failed read is returned as an error, so
// a caller must not treat the two alike.
Result<bool> AppLiveSpeakerServices::is_channel_locked(std::string_view meeting_id,
                                                       std::string_view channel) {
  auto state = this->state();
  if (!state) return false;
  return store::is_channel_locked(*state->db, meeting_id, channel);
}

Result<std::vector<std::string>>
AppLiveSpeakerServices::load_channel_roster(std::string_view meeting_id, std::string_view channel) {
  auto state = this->state();
  if (!state) return std::vector<std::string>{};
  return store::load_channel_roster(*state->db, meeting_id, channel);
}

std::optional<std::string> AppLiveSpeakerServices::speaker_label(std::string_view speaker_id) {
  auto state = this->state();
  if (!state) return std::nullopt;
  return store::speaker_label(*state->db, speaker_id);
}

// The explicit base-class qualifier matters: it bypasses virtual dispatch, whereas an unqualified
// call would come straight back into this override and recurse without end.
std::int32_t AppLiveSpeakerServices::speaker_color(std::string_view speaker_id) {
  auto state = this->state();
  if (!state) return NullLiveSpeakerServices::speaker_color(speaker_id);
  return store::speaker_color(*state->db, speaker_id);
}

// The result has two layers: an error means the read failed, and a success holding an empty
// optional means there is no user speaker to report, which includes having no library.
Result<std::optional<store::Speaker>> AppLiveSpeakerServices::fetch_user_speaker() {
  auto state = this->state();
  if (!state) return std::optional<store::Speaker>{};
  return store::fetch_user_speaker(*state->db);
}

Result<std::uint64_t> AppLiveSpeakerServices::count_speakers_with_voice_refs() {
  auto state = this->state();
  if (!state) return std::uint64_t{0};
  return store::count_speakers_with_voice_refs(*state->db);
}

Result<bool> AppLiveSpeakerServices::auto_add_participant(std::string_view meeting_id,
                                                          std::string_view speaker_id) {
  auto state = this->state();
  if (!state) return false;
  return store::auto_add_participant(*state->db, meeting_id, speaker_id);
}

Result<std::vector<store::ParticipantChannel>>
AppLiveSpeakerServices::list_meeting_participant_channels(std::string_view meeting_id) {
  auto state = this->state();
  if (!state) return std::vector<store::ParticipantChannel>{};
  return store::list_meeting_participant_channels(*state->db, meeting_id);
}

// Zero stands for a missing library as well as for a speaker with no segments on that source.
Result<std::uint64_t> AppLiveSpeakerServices::count_speaker_channel_segments(
    std::string_view meeting_id, std::string_view speaker_id, std::string_view source) {
  auto state = this->state();
  if (!state) return std::uint64_t{0};
  return store::count_speaker_channel_segments(*state->db, meeting_id, speaker_id, source);
}

Result<std::vector<MatchedSpeaker>>
AppLiveSpeakerServices::matched_speakers_per_channel(std::string_view meeting_id) {
  auto state = this->state();
  if (!state) return std::vector<MatchedSpeaker>{};
  return store::matched_speakers_per_channel(*state->db, meeting_id);
}

// Translates the caller's types into the store's and back. For example, one pin of speaker A on
// "mic" with locked holding "mic" becomes one change {A, mic} and one lock entry {mic,
// HoldWhileStaffed}. Without a library the result is empty and nothing is swept.
Result<SweepResult>
AppLiveSpeakerServices::sweep_locked_channels(std::string_view meeting_id,
                                              std::span<const ChannelPin> pins,
                                              std::span<const std::string> locked) {
  auto state = this->state();
  if (!state) return SweepResult{};
  std::vector<store::ParticipantChange> changes;
  changes.reserve(pins.size());
  for (const ChannelPin& pin : pins)
    changes.push_back({pin.speaker_id, pin.channel});
  // The caller read the locks: each stays only while its roster has somebody.
  std::vector<store::LockEntry> entries;
  entries.reserve(locked.size());
  for (const std::string& channel : locked)
    entries.push_back({channel, store::LockMode::HoldWhileStaffed});
  // On failure the macro returns the store's error from here, so the conversion below sees only a
  // finished sweep.
  VORMA_ASSIGN_OR_RETURN(auto outcome,
                         store::sweep_locked_channels(*state->db, meeting_id, changes, entries));
  return SweepResult{std::move(outcome.channel_changes), outcome.lost_roster};
}

// Settles the pick under the condition NotClaimedByOther, which carries its own string copies of
// both ids and so does not depend on the caller's views. The state is passed as a shared_ptr, not
// as a bare database reference.
void AppLiveSpeakerServices::live_pick_stop(AppHandle& app, std::string_view segment_id,
                                            std::string_view speaker_id) {
  auto state = this->state();
  if (!state) return;
  commands::live_pick_stop(
      app, state, segment_id, speaker_id,
      store::NotClaimedByOther{std::string(segment_id), std::string(speaker_id)});
}

// The state declared in the if lives until the end of the statement, so the database reference
// stays valid throughout the call.
void AppLiveSpeakerServices::announce_segment_attribution(AppHandle& app,
                                                          std::string_view segment_id) {
  if (auto state = this->state()) commands::resync_line_assignment(app, *state->db, segment_id);
}

// The speaker comes from the caller here, whereas announce_segment_attribution passes on only the
// segment id.
void AppLiveSpeakerServices::announce_live_pick(AppHandle& app, std::string_view segment_id,
                                                std::string_view speaker_id) {
  if (auto state = this->state())
    commands::emit_provisional_pick(app, *state->db, segment_id, speaker_id);
}

} // namespace vorma::app::speaker
