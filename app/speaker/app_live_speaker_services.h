// The live attribution's speaker services over the application's own
// matchers and library: what the voice-identification modules and the
// attribution store answer, and the live-pick settlement of the speaker
// commands.
//
//   app.manage<speaker::LiveSpeakerServices>(std::make_shared<AppLiveSpeakerServices>(app));
#pragma once

#include <memory>

#include "app/speaker/live_speaker_services.h"

namespace vorma::app::speaker {

// Inherits from the null implementation, so a service that is not overridden here keeps its null
// answer. The object holds nothing but the handle reference: state, database and matchers are
// looked up on each call, so it can be constructed before the state exists and picks up the state
// once the handle has one. It adds no locking of its own around the calls it forwards.
class AppLiveSpeakerServices : public NullLiveSpeakerServices {
public:
  // Only stores the reference and does not touch the state.
  explicit AppLiveSpeakerServices(AppHandle& app) : app_(app) {}

  // Empty when the chosen matcher is absent; short_segment selects the ShortProbe mode.
  std::optional<MatchDecision> score_speakers(MatcherKind matcher, std::span<const float> embedding,
                                              bool short_segment) override;
  MatchDecision match_segment(MatcherKind matcher, std::span<const float> embedding,
                              bool short_segment) override;
  // The decision is taken by value because it is either moved on for adjustment or returned as it
  // came.
  MatchDecision match_with_anchors(std::string_view meeting_id, std::string_view source,
                                   double start_time, MatchDecision decision,
                                   std::span<const float> embedding, bool short_segment) override;
  std::optional<NearestSpeaker> nearest_speaker(MatcherKind matcher,
                                                std::span<const float> embedding) override;
  MatchDecision nearest_in_list(MatcherKind matcher, std::span<const float> embedding,
                                std::span<const std::string> allowed) override;
  std::vector<RankedSpeaker> rank_cached_speakers(MatcherKind matcher,
                                                  std::span<const float> embedding) override;
  // Searches by speaker id alone and returns a copy, which does not follow later changes of the
  // matcher.
  std::optional<CachedSpeaker> nearest_cached_entry(MatcherKind matcher,
                                                    std::string_view speaker_id) override;
  bool matcher_has_speaker(MatcherKind matcher, std::string_view speaker_id) override;
  void promote_speaker(MatcherKind matcher, std::string_view speaker_id) override;
  // An empty batch is a success and means nothing was re-matched, as when the speaker is not in
  // the meeting's matcher.
  Result<AssignmentBatch> rematch_meeting(std::string_view meeting_id,
                                          std::string_view speaker_id) override;
  // False means nothing was learned, whether for lack of a library or because the reference was
  // not stored.
  bool learn_from_line(AppHandle& app, const LearningRequest& request) override;

  Result<bool> is_channel_locked(std::string_view meeting_id, std::string_view channel) override;
  Result<std::vector<std::string>> load_channel_roster(std::string_view meeting_id,
                                                       std::string_view channel) override;
  // An empty optional also covers a missing library.
  std::optional<std::string> speaker_label(std::string_view speaker_id) override;
  std::int32_t speaker_color(std::string_view speaker_id) override;
  Result<std::optional<store::Speaker>> fetch_user_speaker() override;
  Result<std::uint64_t> count_speakers_with_voice_refs() override;
  // Reports false, not an error, when there is no library to add to.
  Result<bool> auto_add_participant(std::string_view meeting_id,
                                    std::string_view speaker_id) override;
  Result<std::vector<store::ParticipantChannel>>
  list_meeting_participant_channels(std::string_view meeting_id) override;
  Result<std::uint64_t> count_speaker_channel_segments(std::string_view meeting_id,
                                                       std::string_view speaker_id,
                                                       std::string_view source) override;
  Result<std::vector<MatchedSpeaker>>
  matched_speakers_per_channel(std::string_view meeting_id) override;
  // Pins are speaker and channel pairs; locked names the channels whose locks the caller has
  // already read. The lists are independent, so a channel may appear in one and not in the other.
  Result<SweepResult> sweep_locked_channels(std::string_view meeting_id,
                                            std::span<const ChannelPin> pins,
                                            std::span<const std::string> locked) override;

  // Gives no result, so a call without a library passes silently, as do the two announcements
  // below.
  void live_pick_stop(AppHandle& app, std::string_view segment_id,
                      std::string_view speaker_id) override;
  void announce_segment_attribution(AppHandle& app, std::string_view segment_id) override;
  void announce_live_pick(AppHandle& app, std::string_view segment_id,
                          std::string_view speaker_id) override;

private:
  // Null also when the state exists but has no database.
  std::shared_ptr<AppState> state() const;
  // Does not require a database, so it can succeed where state() gives null.
  std::shared_ptr<SpeakerMatcher> matcher(MatcherKind kind) const;

  // Not owned: the handle must outlive this object, however long a shared_ptr keeps the object
  // alive.
  AppHandle& app_;
};

} // namespace vorma::app::speaker
