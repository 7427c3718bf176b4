/*
 * Gives live attribution its fallback answers when no real speaker services are registered, and
 * picks between the two. Questions to the store succeed with an empty, false or zero value instead
 * of an error, so a caller takes its ordinary "nothing found" path. Two methods return more than
 * that: match_with_anchors passes its decision through, and speaker_color works out a colour from
 * the id. The lookup asks the application handle on each call and keeps no result of its own.
 */
#include "app/speaker/live_speaker_services.h"

#include "app/frame/app_handle.h"
#include "app/speaker/store/speakers.h"

namespace vorma::app::speaker {

// No score at all is nullopt here, while match_segment has to return a decision and gives a
// default-built one.
std::optional<MatchDecision>
NullLiveSpeakerServices::score_speakers(MatcherKind, std::span<const float>, bool) {
  return std::nullopt;
}

// What "no match" looks like rests on the defaults of MatchDecision, so changing those changes
// this answer.
MatchDecision NullLiveSpeakerServices::match_segment(MatcherKind, std::span<const float>,
                                                         bool) {
  return {};
}

// Without anchors there is nothing to weigh the decision against, so it comes back as given. An
// empty one would throw away a match already made, for instance by a test fake that overrides
// match_segment alone.
MatchDecision NullLiveSpeakerServices::match_with_anchors(std::string_view, std::string_view,
                                                              double, MatchDecision decision,
                                                              std::span<const float>, bool) {
  return decision;
}

std::optional<NearestSpeaker> NullLiveSpeakerServices::nearest_speaker(MatcherKind,
                                                                           std::span<const float>) {
  return std::nullopt;
}

MatchDecision NullLiveSpeakerServices::nearest_in_list(MatcherKind,
                                                                  std::span<const float>,
                                                                  std::span<const std::string>) {
  return {};
}

std::vector<RankedSpeaker>
NullLiveSpeakerServices::rank_cached_speakers(MatcherKind, std::span<const float>) {
  return {};
}

std::optional<CachedSpeaker> NullLiveSpeakerServices::nearest_cached_entry(MatcherKind,
                                                                               std::string_view) {
  return std::nullopt;
}

bool NullLiveSpeakerServices::matcher_has_speaker(MatcherKind, std::string_view) { return false; }

void NullLiveSpeakerServices::promote_speaker(MatcherKind, std::string_view) {}

Result<AssignmentBatch> NullLiveSpeakerServices::rematch_meeting(std::string_view,
                                                                     std::string_view) {
  return AssignmentBatch{};
}

bool NullLiveSpeakerServices::learn_from_line(AppHandle&, const LearningRequest&) { return false; }

// A successful false means "not locked"; callers still have to check the Result before its value.
Result<bool> NullLiveSpeakerServices::is_channel_locked(std::string_view, std::string_view) {
  return false;
}

Result<std::vector<std::string>> NullLiveSpeakerServices::load_channel_roster(std::string_view,
                                                                              std::string_view) {
  return std::vector<std::string>{};
}

std::optional<std::string> NullLiveSpeakerServices::speaker_label(std::string_view) {
  return std::nullopt;
}

// The return type has no empty form, so the colour comes from the id rather than from a fixed
// number shared by all speakers.
std::int32_t NullLiveSpeakerServices::speaker_color(std::string_view speaker_id) {
  return store::default_speaker_color(speaker_id);
}

// Two layers: the read succeeded, and it found no user speaker. Spelling out the optional type
// puts the empty value inside a successful Result.
Result<std::optional<store::Speaker>> NullLiveSpeakerServices::fetch_user_speaker() {
  return std::optional<store::Speaker>{};
}

Result<std::uint64_t> NullLiveSpeakerServices::count_speakers_with_voice_refs() {
  return std::uint64_t{0};
}

Result<bool> NullLiveSpeakerServices::auto_add_participant(std::string_view, std::string_view) {
  return false;
}

Result<std::vector<store::ParticipantChannel>>
NullLiveSpeakerServices::list_meeting_participant_channels(std::string_view) {
  return std::vector<store::ParticipantChannel>{};
}

Result<std::uint64_t> NullLiveSpeakerServices::count_speaker_channel_segments(std::string_view,
                                                                              std::string_view,
                                                                              std::string_view) {
  return std::uint64_t{0};
}

Result<std::vector<MatchedSpeaker>>
NullLiveSpeakerServices::matched_speakers_per_channel(std::string_view) {
  return std::vector<MatchedSpeaker>{};
}

// Pins and locked channels are ignored, so the result has no batches and refresh_meeting_chrome
// stays false.
Result<SweepResult> NullLiveSpeakerServices::sweep_locked_channels(std::string_view,
                                                                   std::span<const ChannelPin>,
                                                                   std::span<const std::string>) {
  return SweepResult{};
}

Result<std::vector<store::Speaker>>
NullLiveSpeakerServices::unaccounted_participants(std::string_view, std::string_view) {
  return std::vector<store::Speaker>{};
}

void NullLiveSpeakerServices::live_pick_stop(AppHandle&, std::string_view, std::string_view) {}

void NullLiveSpeakerServices::announce_segment_attribution(AppHandle&, std::string_view) {}

void NullLiveSpeakerServices::announce_live_pick(AppHandle&, std::string_view, std::string_view) {}

// The static is built on the first call, once even if several threads arrive together, and is then
// shared. Sharing is possible because the class has no data members.
std::shared_ptr<LiveSpeakerServices> null_live_speaker_services() {
  static const auto services = std::make_shared<NullLiveSpeakerServices>();
  return services;
}

// The result is never null, so callers can use it unchecked. A pointer fetched before the real
// services are registered stays the null form; ask again rather than keeping it.
std::shared_ptr<LiveSpeakerServices> live_speaker_services_of(const AppHandle& app) {
  auto services = app.managed<LiveSpeakerServices>();
  return services ? services : null_live_speaker_services();
}

} // namespace vorma::app::speaker
