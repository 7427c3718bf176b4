// Test doubles for the speaker suggestions and automatic additions: speaker
// services that answer chosen nearest voices, participant inserts and
// re-match batches and record what they were asked; notification cards that
// are shown or suppressed on demand; and an app handle over a fake shell
// whose state holds a session registry and the live roster.
//
//   SuggestionRig rig;
//   rig.speakers->nearest = NearestSpeaker{.speaker_id = "s1", .distance = 0.3f};
//   auto answer = auto_add_speaker(rig.app, line, "autoAdd");
//   EXPECT_EQ(rig.events("speaker:batch_assigned").size(), 1u);
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/engine_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/session/session.h"
#include "app/speaker/live_roster.h"
#include "app/speaker/live_speaker_services.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine::testing {

class FakeSpeakerServices final : public speaker::NullLiveSpeakerServices {
public:
  // --- what the fake answers (set before the call under test)
  std::optional<speaker::NearestSpeaker> nearest;
  std::map<std::string, std::optional<std::string>, std::less<>> labels;
  std::map<std::string, std::int32_t, std::less<>> colors;
  // Meeting/speaker pairs that exist already or that the user removed.
  std::set<std::pair<std::string, std::string>> participants;
  std::set<std::pair<std::string, std::string>> removed;
  std::optional<std::string> insert_error;
  std::set<std::string, std::less<>> active_matcher; // speakers the live matcher holds
  Result<speaker::AssignmentBatch> rematch_answer = speaker::AssignmentBatch{};
  Result<std::vector<speaker::store::Speaker>> unaccounted =
      std::vector<speaker::store::Speaker>{};

  // --- what it was asked
  std::vector<std::string> promoted;
  std::vector<std::pair<std::string, std::string>> unaccounted_asked; // meeting, channel

  // Waits until `count` re-matches ran; false on timeout.
  bool wait_rematches(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return rematched_.wait_for(lock, timeout, [&] { return rematches_.size() >= count; });
  }
  std::vector<std::pair<std::string, std::string>> rematches() {
    std::lock_guard lock(mutex_);
    return rematches_;
  }

  std::optional<speaker::NearestSpeaker> nearest_speaker(speaker::MatcherKind matcher,
                                                             std::span<const float>) override {
    if (matcher != speaker::MatcherKind::Candidate) return std::nullopt;
    return nearest;
  }
  bool matcher_has_speaker(speaker::MatcherKind matcher, std::string_view speaker_id) override {
    std::lock_guard lock(mutex_);
    return matcher == speaker::MatcherKind::Active && active_matcher.contains(speaker_id);
  }
  void promote_speaker(speaker::MatcherKind matcher, std::string_view speaker_id) override {
    std::lock_guard lock(mutex_);
    if (matcher != speaker::MatcherKind::Active) return;
    promoted.emplace_back(speaker_id);
    active_matcher.emplace(speaker_id);
  }
  Result<speaker::AssignmentBatch> rematch_meeting(std::string_view meeting_id,
                                                       std::string_view speaker_id) override {
    std::lock_guard lock(mutex_);
    rematches_.emplace_back(meeting_id, speaker_id);
    rematched_.notify_all();
    return rematch_answer;
  }
  std::optional<std::string> speaker_label(std::string_view speaker_id) override {
    auto it = labels.find(speaker_id);
    return it == labels.end() ? std::nullopt : it->second;
  }
  std::int32_t speaker_color(std::string_view speaker_id) override {
    auto it = colors.find(speaker_id);
    return it == colors.end() ? NullLiveSpeakerServices::speaker_color(speaker_id) : it->second;
  }
  Result<bool> auto_add_participant(std::string_view meeting_id,
                                    std::string_view speaker_id) override {
    if (insert_error) return fail(*insert_error);
    std::pair<std::string, std::string> pair{meeting_id, speaker_id};
    if (removed.contains(pair)) return false;
    return participants.insert(std::move(pair)).second;
  }
  Result<std::vector<speaker::store::Speaker>>
  unaccounted_participants(std::string_view meeting_id, std::string_view channel) override {
    unaccounted_asked.emplace_back(meeting_id, channel);
    return unaccounted;
  }

private:
  std::mutex mutex_;
  std::condition_variable rematched_;
  std::vector<std::pair<std::string, std::string>> rematches_;
};

// Cards are shown unless `suppress` is set; every card handed over is kept.
class FakeDesktopNotices final : public DesktopNotices {
public:
  bool show_notification(AppHandle&, NotificationCard card, bool meeting_active) override {
    std::lock_guard lock(mutex_);
    cards_.push_back({std::move(card), meeting_active});
    return !suppress;
  }
  bool disclosure_nudge_enabled() override { return true; }

  struct Shown {
    NotificationCard card;
    bool meeting_active = false;
  };
  std::vector<Shown> cards() {
    std::lock_guard lock(mutex_);
    return cards_;
  }

  bool suppress = false;

private:
  std::mutex mutex_;
  std::vector<Shown> cards_;
};

// An app handle whose state holds a session registry and the live roster,
// with the fakes above registered.
struct SuggestionRig {
  SuggestionRig() : runtime(1, 1), app(shell, runtime) {
    state->session = std::make_shared<session::SessionRegistry>();
    app.register_state(state);
    app.manage<speaker::LiveSpeakerServices>(speakers);
    app.manage<DesktopNotices>(notices);
  }
  ~SuggestionRig() { runtime.shutdown(); }

  // Makes `meeting_id` the live recording of the next session generation,
  // with its roster.
  std::uint64_t go_live(const std::string& meeting_id) {
    speaker::reset_live_roster(*state->live_roster, meeting_id);
    auto session = state->session->lock_session();
    session->meeting_id = meeting_id;
    return ++session->generation;
  }
  void stop() { state->session->lock_session()->meeting_id.reset(); }

  // Waits until the work queued so far on both pools has run.
  void drain() { app::testing::drain(runtime); }

  // The payloads of every emitted `event`, in order.
  std::vector<OrderedJson> events(std::string_view event) const {
    std::vector<OrderedJson> out;
    for (const auto& e : shell.emitted())
      if (e.event == event) out.push_back(e.payload);
    return out;
  }

  shell::testing::FakeShell shell;
  Runtime runtime;
  AppHandle app;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeSpeakerServices> speakers = std::make_shared<FakeSpeakerServices>();
  std::shared_ptr<FakeDesktopNotices> notices = std::make_shared<FakeDesktopNotices>();
};

} // namespace vorma::app::engine::testing
