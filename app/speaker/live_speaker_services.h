// The speaker services live attribution asks during a recording: the voice
// matchers (the active one of the running meeting and the candidate pool),
// the attribution store's channel locks, rosters, participants and sweeps,
// voice-reference learning, and the live-pick commands' settlement. The
// speaker subsystems register the real services on the application handle;
// until then the null form knows nobody, locks nothing and inserts nothing,
// so lines are stored unassigned and nothing is suggested.
//
//   auto speakers = live_speaker_services_of(app);
//   if (auto locked = speakers->is_channel_locked(meeting_id, "mic"); locked && *locked) ...
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/speaker/matcher.h"
#include "app/speaker/matcher_scoring.h"
#include "app/speaker/store/channels.h"
#include "app/speaker/store/participants.h"
#include "app/speaker/store/speakers.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::speaker {

// Which of the application's two matchers a question goes to.
enum class MatcherKind : std::uint8_t { Active, Candidate };

using MatchedSpeaker = store::MatchedSpeaker;

struct ChannelPin {
  std::string speaker_id;
  std::string channel;
};

struct SweepResult {
  std::vector<AssignmentBatch> batches; // one per swept channel
  bool refresh_meeting_chrome = false;
};

// What post-store learning hands over for one line.
struct LearningRequest {
  std::string meeting_id;
  std::string segment_id;
  std::string source;
  std::string speaker_id;
  std::span<const float> embedding;
  double duration = 0;
  std::optional<std::vector<float>> audio; // the embedding window's clip
};

class LiveSpeakerServices {
public:
  virtual ~LiveSpeakerServices() = default;

  // --- the matchers (each call takes the matcher's lock for its length)
  virtual std::optional<MatchDecision>
  score_speakers(MatcherKind matcher, std::span<const float> embedding, bool short_segment) = 0;
  virtual MatchDecision match_segment(MatcherKind matcher, std::span<const float> embedding,
                                          bool short_segment) = 0;
  // The decision to use given the meeting's in-meeting anchors of `source`.
  virtual MatchDecision match_with_anchors(std::string_view meeting_id, std::string_view source,
                                               double start_time, MatchDecision decision,
                                               std::span<const float> embedding,
                                               bool short_segment) = 0;
  virtual std::optional<NearestSpeaker> nearest_speaker(MatcherKind matcher,
                                                            std::span<const float> embedding) = 0;
  virtual MatchDecision nearest_in_list(MatcherKind matcher,
                                                   std::span<const float> embedding,
                                                   std::span<const std::string> allowed) = 0;
  virtual std::vector<RankedSpeaker> rank_cached_speakers(MatcherKind matcher,
                                                              std::span<const float> embedding) = 0;
  virtual std::optional<CachedSpeaker> nearest_cached_entry(MatcherKind matcher,
                                                                std::string_view speaker_id) = 0;
  virtual bool matcher_has_speaker(MatcherKind matcher, std::string_view speaker_id) = 0;
  // Loads the speaker's references into the matcher; failures are logged.
  virtual void promote_speaker(MatcherKind matcher, std::string_view speaker_id) = 0;
  // Re-attributes the meeting's lines against a working matcher of the
  // speakers attributed there, when it holds `speaker_id`; empty otherwise.
  virtual Result<AssignmentBatch> rematch_meeting(std::string_view meeting_id,
                                                      std::string_view speaker_id) = 0;
  // Fills a free voice-reference slot from the line and records the outcome
  // (emitting `voice_reference:created`); whether a reference was learnt.
  virtual bool learn_from_line(AppHandle& app, const LearningRequest& request) = 0;

  // --- the attribution store
  virtual Result<bool> is_channel_locked(std::string_view meeting_id, std::string_view channel) = 0;
  virtual Result<std::vector<std::string>> load_channel_roster(std::string_view meeting_id,
                                                               std::string_view channel) = 0;
  virtual std::optional<std::string> speaker_label(std::string_view speaker_id) = 0;
  virtual std::int32_t speaker_color(std::string_view speaker_id) = 0;
  virtual Result<std::optional<store::Speaker>> fetch_user_speaker() = 0;
  virtual Result<std::uint64_t> count_speakers_with_voice_refs() = 0;
  // Whether a participant row was inserted.
  virtual Result<bool> auto_add_participant(std::string_view meeting_id,
                                            std::string_view speaker_id) = 0;
  virtual Result<std::vector<store::ParticipantChannel>>
  list_meeting_participant_channels(std::string_view meeting_id) = 0;
  virtual Result<std::uint64_t> count_speaker_channel_segments(std::string_view meeting_id,
                                                               std::string_view speaker_id,
                                                               std::string_view source) = 0;
  virtual Result<std::vector<MatchedSpeaker>>
  matched_speakers_per_channel(std::string_view meeting_id) = 0;
  // One transaction: the pins first, then each locked channel's lines to its
  // speakers (a channel left without any is unlocked: `refresh_meeting_chrome`).
  virtual Result<SweepResult> sweep_locked_channels(std::string_view meeting_id,
                                                    std::span<const ChannelPin> pins,
                                                    std::span<const std::string> locked) = 0;
  // The one participant of the meeting's channel without a voice reference:
  // at most two rows (id, label) are read.
  virtual Result<std::vector<store::Speaker>>
  unaccounted_participants(std::string_view meeting_id, std::string_view channel) = 0;

  // --- the live-pick commands' settlement (each logs its own failures)
  // Blocking: moves the stored line to the picked speaker unless the line got
  // another speaker by hand meanwhile (then its stored state is re-announced).
  virtual void live_pick_stop(AppHandle& app, std::string_view segment_id,
                              std::string_view speaker_id) = 0;
  // Blocking: the stored line's attribution, as the front end should show it.
  virtual void announce_segment_attribution(AppHandle& app, std::string_view segment_id) = 0;
  // Blocking: the pick shown provisionally on a line not stored yet.
  virtual void announce_live_pick(AppHandle& app, std::string_view segment_id,
                                  std::string_view speaker_id) = 0;
};

// Knows nobody: no lock, no roster, no match, nothing inserted or learnt;
// colours fall back to the one derived from the id. Test fakes derive from
// it and answer only what their case needs.
class NullLiveSpeakerServices : public LiveSpeakerServices {
public:
  std::optional<MatchDecision> score_speakers(MatcherKind, std::span<const float>,
                                                  bool) override;
  MatchDecision match_segment(MatcherKind, std::span<const float>, bool) override;
  MatchDecision match_with_anchors(std::string_view, std::string_view, double,
                                       MatchDecision decision, std::span<const float>,
                                       bool) override;
  std::optional<NearestSpeaker> nearest_speaker(MatcherKind, std::span<const float>) override;
  MatchDecision nearest_in_list(MatcherKind, std::span<const float>,
                                           std::span<const std::string>) override;
  std::vector<RankedSpeaker> rank_cached_speakers(MatcherKind, std::span<const float>) override;
  std::optional<CachedSpeaker> nearest_cached_entry(MatcherKind, std::string_view) override;
  bool matcher_has_speaker(MatcherKind, std::string_view) override;
  void promote_speaker(MatcherKind, std::string_view) override;
  Result<AssignmentBatch> rematch_meeting(std::string_view, std::string_view) override;
  bool learn_from_line(AppHandle&, const LearningRequest&) override;
  Result<bool> is_channel_locked(std::string_view, std::string_view) override;
  Result<std::vector<std::string>> load_channel_roster(std::string_view, std::string_view) override;
  std::optional<std::string> speaker_label(std::string_view) override;
  std::int32_t speaker_color(std::string_view speaker_id) override;
  Result<std::optional<store::Speaker>> fetch_user_speaker() override;
  Result<std::uint64_t> count_speakers_with_voice_refs() override;
  Result<bool> auto_add_participant(std::string_view, std::string_view) override;
  Result<std::vector<store::ParticipantChannel>>
      list_meeting_participant_channels(std::string_view) override;
  Result<std::uint64_t> count_speaker_channel_segments(std::string_view, std::string_view,
                                                       std::string_view) override;
  Result<std::vector<MatchedSpeaker>> matched_speakers_per_channel(std::string_view) override;
  Result<SweepResult> sweep_locked_channels(std::string_view, std::span<const ChannelPin>,
                                            std::span<const std::string>) override;
  Result<std::vector<store::Speaker>> unaccounted_participants(std::string_view,
                                                                  std::string_view) override;
  void live_pick_stop(AppHandle&, std::string_view, std::string_view) override;
  void announce_segment_attribution(AppHandle&, std::string_view) override;
  void announce_live_pick(AppHandle&, std::string_view, std::string_view) override;
};

std::shared_ptr<LiveSpeakerServices> null_live_speaker_services();

// The services registered with `AppHandle::manage`, else the null form.
std::shared_ptr<LiveSpeakerServices> live_speaker_services_of(const AppHandle& app);

} // namespace vorma::app::speaker
