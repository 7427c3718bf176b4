// Speaker services for dispatch tests: answers what the null form answers,
// except for the channel locks, rosters, speakers and user speaker a test
// sets, and it records the participants added and the live-pick settlements.
//
//   auto speakers = std::make_shared<DispatchSpeakers>();
//   speakers->lock("m1", "system", {"spk-a", "spk-b"});
//   app.manage<speaker::LiveSpeakerServices>(speakers);
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "app/speaker/live_speaker_services.h"

namespace vorma::app::engine::testing {

class DispatchSpeakers final : public speaker::NullLiveSpeakerServices {
public:
  struct Speaker {
    std::optional<std::string> label;
    std::int32_t color = 0;
  };

  // Locks the meeting's channel ("mic" or "system") to the roster.
  void lock(std::string meeting, std::string channel, std::vector<std::string> roster) {
    std::lock_guard hold(mutex);
    locks[{std::move(meeting), std::move(channel)}] = std::move(roster);
  }
  void add_speaker(std::string id, std::optional<std::string> label, std::int32_t color) {
    std::lock_guard hold(mutex);
    speakers[std::move(id)] = {std::move(label), color};
  }
  std::vector<std::string> calls_made() const {
    std::lock_guard hold(mutex);
    return calls;
  }

  mutable std::mutex mutex;
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> locks;
  std::map<std::string, Speaker, std::less<>> speakers;
  std::optional<speaker::store::Speaker> user;
  bool user_read_fails = false;
  // The active matcher's answers (none: the null form's).
  std::optional<speaker::MatchDecision> decision;
  std::optional<speaker::MatchDecision> list_match;
  int user_reads = 0;
  // "participant <meeting> <speaker>", "stop <segment> <speaker>",
  // "announce <segment>", "pick <segment> <speaker>", in call order.
  std::vector<std::string> calls;

  // ---- what the tests answer
  Result<bool> is_channel_locked(std::string_view meeting, std::string_view channel) override {
    std::lock_guard hold(mutex);
    return locks.contains({std::string(meeting), std::string(channel)});
  }
  Result<std::vector<std::string>> load_channel_roster(std::string_view meeting,
                                                       std::string_view channel) override {
    std::lock_guard hold(mutex);
    auto it = locks.find({std::string(meeting), std::string(channel)});
    return it == locks.end() ? std::vector<std::string>{} : it->second;
  }
  std::optional<std::string> speaker_label(std::string_view id) override {
    std::lock_guard hold(mutex);
    auto it = speakers.find(id);
    return it == speakers.end() ? std::nullopt : it->second.label;
  }
  std::int32_t speaker_color(std::string_view id) override {
    std::lock_guard hold(mutex);
    auto it = speakers.find(id);
    return it == speakers.end() ? 0 : it->second.color;
  }
  Result<std::optional<speaker::store::Speaker>> fetch_user_speaker() override {
    std::lock_guard hold(mutex);
    ++user_reads;
    if (user_read_fails) return fail("no speaker table");
    return user;
  }
  Result<std::uint64_t> count_speakers_with_voice_refs() override {
    // References exist, so no cold start routes lines to the user.
    return std::uint64_t{1};
  }
  Result<bool> auto_add_participant(std::string_view meeting, std::string_view id) override {
    record(fmt::format("participant {} {}", meeting, id));
    return false;
  }
  void live_pick_stop(AppHandle&, std::string_view segment, std::string_view id) override {
    record(fmt::format("stop {} {}", segment, id));
  }
  void announce_segment_attribution(AppHandle&, std::string_view segment) override {
    record(fmt::format("announce {}", segment));
  }
  void announce_live_pick(AppHandle&, std::string_view segment, std::string_view id) override {
    record(fmt::format("pick {} {}", segment, id));
  }

  // ---- the null form's answers
  speaker::MatchDecision match_segment(speaker::MatcherKind k, std::span<const float> e,
                                           bool s) override {
    if (std::lock_guard hold(mutex); decision) return *decision;
    return NullLiveSpeakerServices::match_segment(k, e, s);
  }
  speaker::MatchDecision nearest_in_list(speaker::MatcherKind k,
                                                    std::span<const float> e,
                                                    std::span<const std::string> a) override {
    if (std::lock_guard hold(mutex); list_match) return *list_match;
    return NullLiveSpeakerServices::nearest_in_list(k, e, a);
  }

private:
  void record(std::string call) {
    std::lock_guard hold(mutex);
    calls.push_back(std::move(call));
  }
};

} // namespace vorma::app::engine::testing
