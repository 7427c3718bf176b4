// Test doubles for live attribution: speaker services that answer chosen
// distances, locks and rosters and record what they were asked, and a fixture
// that registers them on an app handle over a fake shell, a migrated library,
// a session registry and a settings store.
//
//   class Attribution : public testing::AttributionTest {};
//   TEST_F(Attribution, ...) { speakers_->locked["mic"] = true; speakers_->rosters["mic"] = {"a"};
//   }
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "app/settings/store.h"
#include "app/speaker/live_speaker_services.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine::testing {

// Overrides answer from the public fields, and many of them record their call through note(). The
// mutex covers `calls` and the roster reads and writes made through methods; the other answers are
// read without it, so set them before another thread can ask.
class AttributionSpeakers final : public speaker::LiveSpeakerServices {
public:
  // --- answers, set by the test before the call
  std::map<std::string, Result<bool>> locked;                      // by channel
  // A channel with no entry answers with an empty roster, not an error. To test a failed load,
  // store a failed Result under the channel.
  std::map<std::string, Result<std::vector<std::string>>> rosters; // by channel
  std::map<std::string, std::string> labels;
  std::map<std::string, std::int32_t> colors; // default: 7
  speaker::MatchDecision segment_decision;
  std::optional<speaker::MatchDecision> anchored; // replaces the decision when set
  std::optional<speaker::MatchDecision> scored;
  std::optional<speaker::NearestSpeaker> active_nearest, candidate_nearest;
  std::optional<speaker::MatchDecision> list_match;
  std::vector<speaker::RankedSpeaker> ranked;
  // Starts at one, so a test about a library without voice references must set it to zero itself.
  Result<std::uint64_t> voice_refs = std::uint64_t{1};
  std::optional<speaker::store::Speaker> user;
  Result<bool> participant_added = false;
  Result<std::vector<speaker::store::ParticipantChannel>> participants =
      std::vector<speaker::store::ParticipantChannel>{};
  std::map<std::string, std::uint64_t> channel_segments; // by source
  Result<std::vector<speaker::MatchedSpeaker>> matched = std::vector<speaker::MatchedSpeaker>{};
  Result<speaker::SweepResult> sweep = speaker::SweepResult{};
  Result<std::vector<speaker::store::Speaker>> unaccounted =
      std::vector<speaker::store::Speaker>{};

  // --- what was asked
  struct Sweep {
    // Owned copies of the spans passed in, so a test can inspect them after the caller's arrays
    // are gone.
    std::vector<speaker::ChannelPin> pins;
    std::vector<std::string> locked;
  };
  std::vector<Sweep> sweeps;
  std::vector<speaker::LearningRequest> learnt; // embedding span not kept valid
  // Holds the names of the recorded methods in call order, some with an argument. Read it through
  // calls_now() while other threads may still be calling.
  std::vector<std::string> calls;
  std::vector<std::string> allowed_asked; // nearest_in_list's list, joined

  // Returns a copy made under the lock, so the result stays fixed while later calls are added.
  std::vector<std::string> calls_now() const {
    std::lock_guard lock(*mutex_);
    return calls;
  }

  std::optional<speaker::MatchDecision> score_speakers(speaker::MatcherKind,
                                                           std::span<const float>, bool) override {
    note("score_speakers");
    return scored;
  }
  speaker::MatchDecision match_segment(speaker::MatcherKind, std::span<const float>,
                                           bool short_segment) override {
    // The length flag becomes part of the recorded text, so a test can check which way the segment
    // was judged.
    note(short_segment ? "match_segment(short)" : "match_segment(normal)");
    return segment_decision;
  }
  speaker::MatchDecision match_with_anchors(std::string_view, std::string_view, double,
                                                speaker::MatchDecision decision,
                                                std::span<const float>, bool) override {
    note("match_with_anchors");
    // Without `anchored` the incoming decision passes through unchanged, as if the anchors had no
    // say.
    return anchored ? *anchored : decision;
  }
  std::optional<speaker::NearestSpeaker> nearest_speaker(speaker::MatcherKind matcher,
                                                             std::span<const float>) override {
    // Any matcher other than Candidate gets the active answer.
    const bool candidate = matcher == speaker::MatcherKind::Candidate;
    note(candidate ? "nearest_speaker(candidate)" : "nearest_speaker(active)");
    return candidate ? candidate_nearest : active_nearest;
  }
  speaker::MatchDecision nearest_in_list(speaker::MatcherKind, std::span<const float>,
                                                    std::span<const std::string> allowed) override {
    std::string joined;
    // The ids a and b are recorded as "a,b", and an empty list as an empty string, so each call
    // adds one entry either way.
    for (const auto& id : allowed)
      joined += (joined.empty() ? "" : ",") + id;
    allowed_asked.push_back(joined);
    // With no `list_match` set, the answer is a default MatchDecision.
    return list_match.value_or(speaker::MatchDecision{});
  }
  std::vector<speaker::RankedSpeaker> rank_cached_speakers(speaker::MatcherKind,
                                                               std::span<const float>) override {
    return ranked;
  }
  std::optional<speaker::CachedSpeaker> nearest_cached_entry(speaker::MatcherKind,
                                                                 std::string_view id) override {
    // Every id is found, even one the test never named; the entry's middle field is left empty and
    // the label comes from `labels`.
    return speaker::CachedSpeaker{std::string(id), {}, speaker_label(id)};
  }
  bool matcher_has_speaker(speaker::MatcherKind, std::string_view) override { return false; }
  void promote_speaker(speaker::MatcherKind, std::string_view) override {}
  Result<speaker::AssignmentBatch> rematch_meeting(std::string_view,
                                                       std::string_view) override {
    return speaker::AssignmentBatch{};
  }
  // Keeps the request and returns false whatever it holds, so code under test never sees a true
  // answer from learning.
  bool learn_from_line(AppHandle&, const speaker::LearningRequest& request) override {
    learnt.push_back(request);
    return false;
  }

  Result<bool> is_channel_locked(std::string_view, std::string_view channel) override {
    auto it = locked.find(std::string(channel));
    // A channel the test did not mention counts as unlocked, without an error.
    return it == locked.end() ? Result<bool>(false) : it->second;
  }
  Result<std::vector<std::string>> load_channel_roster(std::string_view,
                                                       std::string_view channel) override {
    // The lock is held until the returned roster has been copied, so set_roster() cannot change it
    // halfway. This method must not call note(), which takes the same non-recursive mutex.
    std::lock_guard lock(*mutex_);
    auto it = rosters.find(std::string(channel));
    return it == rosters.end() ? Result<std::vector<std::string>>(std::vector<std::string>{})
                               : it->second;
  }
  std::optional<std::string> speaker_label(std::string_view id) override {
    auto it = labels.find(std::string(id));
    return it == labels.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::int32_t speaker_color(std::string_view id) override {
    auto it = colors.find(std::string(id));
    return it == colors.end() ? 7 : it->second;
  }
  Result<std::optional<speaker::store::Speaker>> fetch_user_speaker() override {
    note("fetch_user_speaker");
    return user;
  }
  Result<std::uint64_t> count_speakers_with_voice_refs() override {
    note("count_speakers_with_voice_refs");
    return voice_refs;
  }
  Result<bool> auto_add_participant(std::string_view, std::string_view id) override {
    // The id is part of the entry: adding "a" records "auto_add_participant(a)".
    note("auto_add_participant(" + std::string(id) + ")");
    return participant_added;
  }
  Result<std::vector<speaker::store::ParticipantChannel>>
  list_meeting_participant_channels(std::string_view) override {
    return participants;
  }
  Result<std::uint64_t> count_speaker_channel_segments(std::string_view, std::string_view,
                                                       std::string_view source) override {
    // Looking up an unknown source inserts it with a count of zero, so the call can change the map
    // although it looks like a read.
    return channel_segments[std::string(source)];
  }
  Result<std::vector<speaker::MatchedSpeaker>>
  matched_speakers_per_channel(std::string_view) override {
    note("matched_speakers_per_channel");
    return matched;
  }
  Result<speaker::SweepResult>
  sweep_locked_channels(std::string_view, std::span<const speaker::ChannelPin> pins,
                        std::span<const std::string> locked_channels) override {
    // Built in the field order of Sweep: pins first, then locked channels.
    sweeps.push_back(
        {{pins.begin(), pins.end()}, {locked_channels.begin(), locked_channels.end()}});
    return sweep;
  }
  Result<std::vector<speaker::store::Speaker>>
  unaccounted_participants(std::string_view, std::string_view) override {
    note("unaccounted_participants");
    return unaccounted;
  }
  void live_pick_stop(AppHandle&, std::string_view, std::string_view) override {}
  void announce_segment_attribution(AppHandle&, std::string_view) override {}
  void announce_live_pick(AppHandle&, std::string_view, std::string_view) override {}

  // Changes a roster while another thread may read it.
  void set_roster(const std::string& channel, std::vector<std::string> ids) {
    std::lock_guard lock(*mutex_);
    rosters[channel] = std::move(ids);
  }

private:
  // Takes the mutex itself, so callers must not already hold it.
  void note(std::string call) {
    std::lock_guard lock(*mutex_);
    calls.push_back(std::move(call));
  }
  // Shared so that a test can reset the answers by assigning a fresh fake.
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

// A live meeting "m1" on an app handle whose speakers are `speakers_`.
class AttributionTest : public database::testing::LibraryTest {
protected:
  // The handle is built from the shell and the runtime, so both members must stay declared before
  // app_.
  AttributionTest() : runtime_(1, 1), app_(shell_, runtime_) {}

  void SetUp() override {
    // The base fixture goes first because the insert and pool_ below rely on its library.
    database::testing::LibraryTest::SetUp();
    exec("INSERT INTO meeting (id, startedAt) VALUES ('m1', 1)");
    state_->db = pool_;
    state_->session = std::make_shared<session::SessionRegistry>();
    // The object returned by lock_session() lives until the end of this statement, so nothing
    // keeps the session held during the test.
    state_->session->lock_session()->meeting_id = "m1";
    use_setting(settings::KnownSpeakerSuggestions::SuggestOnly);
    app_.register_state(state_);
    // Registered under the interface type, which is what the code under test looks up. To reset
    // the fake, assign to *speakers_; pointing speakers_ at a new object would leave the handle
    // with the old one.
    app_.manage<speaker::LiveSpeakerServices>(speakers_);
  }
  // Stops the runtime while the state, the speakers and the handle still exist, since members are
  // destroyed only after TearDown.
  void TearDown() override { runtime_.shutdown(); }

  // Puts a new store into the shared state, so a test may call it again after SetUp. Code that
  // already holds the earlier store keeps the earlier value.
  void use_setting(settings::KnownSpeakerSuggestions value) {
    settings::Settings first;
    first.known_speaker_suggestions = value;
    state_->settings =
        std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json", first);
  }

  // The emitted events named `event`, payloads as compact JSON.
  std::vector<std::string> events(std::string_view event) const {
    std::vector<std::string> out;
    // Matches the whole event name and keeps the order of emission, so tests can compare the list
    // directly.
    for (const auto& e : shell_.emitted())
      if (e.event == event) out.push_back(e.payload.dump());
    return out;
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<AttributionSpeakers> speakers_ = std::make_shared<AttributionSpeakers>();
};

} // namespace vorma::app::engine::testing
