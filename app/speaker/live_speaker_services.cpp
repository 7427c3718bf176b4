#include "app/speaker/live_speaker_services.h"

#include "app/frame/app_handle.h"
#include "app/speaker/speaker_defaults.h"

namespace vorma::app::speaker {
namespace {

class NullLiveSpeakerServices final : public LiveSpeakerServices {
public:
  std::optional<MatchDecision> score_speakers(MatcherKind, std::span<const float>, bool) override {
    return std::nullopt;
  }
  MatchDecision match_segment(MatcherKind, std::span<const float>, bool) override { return {}; }
  MatchDecision match_with_anchors(std::string_view, std::string_view, double,
                                   MatchDecision decision, std::span<const float>,
                                   bool) override {
    return decision;
  }
  std::optional<NearestSpeaker> nearest_speaker(MatcherKind, std::span<const float>) override {
    return std::nullopt;
  }
  std::optional<ListMatch> nearest_in_list(MatcherKind, std::span<const float>,
                                           std::span<const std::string>) override {
    return std::nullopt;
  }
  std::vector<RankedSpeaker> rank_cached_speakers(MatcherKind, std::span<const float>) override {
    return {};
  }
  std::optional<CachedSpeaker> nearest_cached_entry(MatcherKind, std::string_view) override {
    return std::nullopt;
  }
  bool matcher_has_speaker(MatcherKind, std::string_view) override { return false; }
  void promote_speaker(MatcherKind, std::string_view) override {}
  Result<AssignmentBatch> rematch_meeting(std::string_view, std::string_view) override {
    return AssignmentBatch{};
  }
  bool learn_from_line(AppHandle&, const LearningRequest&) override { return false; }

  Result<bool> is_channel_locked(std::string_view, std::string_view) override { return false; }
  Result<std::vector<std::string>> load_channel_roster(std::string_view,
                                                       std::string_view) override {
    return std::vector<std::string>{};
  }
  std::optional<std::string> speaker_label(std::string_view) override { return std::nullopt; }
  std::int32_t speaker_color(std::string_view speaker_id) override {
    return default_speaker_color(speaker_id);
  }
  Result<std::optional<UserSpeaker>> fetch_user_speaker() override {
    return std::optional<UserSpeaker>{};
  }
  Result<std::uint64_t> count_speakers_with_voice_refs() override { return std::uint64_t{0}; }
  Result<bool> auto_add_participant(std::string_view, std::string_view) override { return false; }
  Result<std::vector<ParticipantChannel>>
  list_meeting_participant_channels(std::string_view) override {
    return std::vector<ParticipantChannel>{};
  }
  Result<std::uint64_t> count_speaker_channel_segments(std::string_view, std::string_view,
                                                       std::string_view) override {
    return std::uint64_t{0};
  }
  Result<std::vector<MatchedSpeaker>> matched_speakers_per_channel(std::string_view) override {
    return std::vector<MatchedSpeaker>{};
  }
  Result<SweepResult> sweep_locked_channels(std::string_view, std::span<const ChannelPin>,
                                            std::span<const std::string>) override {
    return SweepResult{};
  }
  Result<std::vector<CachedSpeaker>> unaccounted_participants(std::string_view,
                                                              std::string_view) override {
    return std::vector<CachedSpeaker>{};
  }
  void live_pick_stop(AppHandle&, std::string_view, std::string_view) override {}
  void announce_segment_attribution(AppHandle&, std::string_view) override {}
  void announce_live_pick(AppHandle&, std::string_view, std::string_view) override {}
};

} // namespace

std::shared_ptr<LiveSpeakerServices> null_live_speaker_services() {
  static const auto services = std::make_shared<NullLiveSpeakerServices>();
  return services;
}

std::shared_ptr<LiveSpeakerServices> live_speaker_services_of(const AppHandle& app) {
  auto services = app.managed<LiveSpeakerServices>();
  return services ? services : null_live_speaker_services();
}

std::string short_id(std::string_view id) {
  std::size_t end = std::min<std::size_t>(8, id.size());
  // Back off continuation bytes so a multi-byte character is never split.
  while (end > 0 && end < id.size() && (static_cast<unsigned char>(id[end]) & 0xC0) == 0x80) --end;
  return std::string(id.substr(0, end));
}

} // namespace vorma::app::speaker
