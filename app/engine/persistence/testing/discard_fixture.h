// A test bed for discarding and rescuing recordings: a real library with an
// application state around it (audio, media and voice-reference folders in
// a scratch folder), a fake shell that keeps every event, and fakes of the
// cards, the after-meeting work, the assistant and speaker learning that keep
// what they were asked.
//
//   class Discard : public testing::DiscardTest {};
//   TEST_F(Discard, ...) { ended_meeting(kId); discard_meeting(pool(), kId, app, false); }
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/engine/persistence/post_stop.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine::testing::discard {

using Lines = std::vector<std::string>;

// Keeps the calls as text lines, under one lock.
class CallLog {
public:
  void add(std::string line) {
    std::lock_guard hold(mutex_);
    lines_.push_back(std::move(line));
  }
  Lines lines() const {
    std::lock_guard hold(mutex_);
    return lines_;
  }

private:
  mutable std::mutex mutex_;
  Lines lines_;
};

// Cards: shown ones get the keys "card-1", "card-2", ... unless `refuse` is set.
class FakeCards final : public recording::SignalServices {
public:
  std::optional<std::string> show_keyed_notification(const recording::NotificationCard& card,
                                                     bool) override {
    std::lock_guard hold(mutex_);
    shown.push_back(card);
    if (refuse) return std::nullopt;
    return fmt::format("card-{}", shown.size());
  }
  bool show_notification(const recording::NotificationCard& card, bool) override {
    std::lock_guard hold(mutex_);
    shown.push_back(card);
    return true;
  }
  void retire_card(const std::string& key) override { retired.add(key); }
  std::vector<std::string> card_keys_for(recording::CardKind kind, const std::string& meeting,
                                         std::uint64_t generation) override {
    calls.add(fmt::format("keys {} {} {}", static_cast<int>(kind), meeting, generation));
    return started_keys;
  }
  std::optional<std::string> card_meeting_title(const std::string&) override {
    return std::nullopt;
  }
  std::vector<recording::NotificationCard> shown_cards() const {
    std::lock_guard hold(mutex_);
    return shown;
  }

  bool refuse = false;
  std::vector<std::string> started_keys;
  CallLog retired;
  CallLog calls;

private:
  mutable std::mutex mutex_;
  std::vector<recording::NotificationCard> shown;
};

// The post-stop hooks claim the summary slot first: each claim is one hooks run.
class FakeAfterMeeting final : public AfterMeetingWork {
public:
  std::optional<std::uint64_t> claim_summarize_slot(std::string_view meeting_id, std::uint8_t,
                                                    std::uint8_t) override {
    claims.add(std::string(meeting_id));
    return std::nullopt; // no summary run follows
  }
  CallLog claims;
};

class FakeAssistant final : public RecordingAssistantHooks {
public:
  void release_discarded_assistant(AppHandle&) override { calls.add("release"); }
  CallLog calls;
};

class FakeSpeakers final : public RecordingSpeakerWork {
public:
  speaker::AutoEnrolResult auto_enrol(AppHandle&, std::string_view meeting_id,
                                      const EnrolSource& audio, double offset) override {
    if (meeting_id == throws_for) throw std::runtime_error("enrolment ran out of memory");
    std::lock_guard hold(mutex_);
    // Enrolment reads its windows while it runs; the raws are retired after.
    std::optional<std::vector<float>> sample;
    if (audio.windows)
      if (auto clip = audio.windows("microphone", 1.0, 1.5))
        sample = speaker::samples_from_clip(*clip);
    enrolled.push_back({std::string(meeting_id), audio, offset, std::move(sample)});
    return outcome;
  }
  bool archive_voiceref_audio(AppHandle&, std::string_view meeting_id,
                              const std::filesystem::path& data_file, double offset) override {
    calls.add(fmt::format("archive {} {} {}", meeting_id, data_file.filename().string(), offset));
    return true;
  }
  void forget_meeting_roster(AppHandle&, std::string_view meeting_id) override {
    calls.add(fmt::format("forget {}", meeting_id));
  }

  struct Enrolment {
    std::string meeting_id;
    EnrolSource audio;
    double offset;
    // The microphone's window from 1.0 s to 1.5 s, read during the enrolment.
    std::optional<std::vector<float>> mic_sample;
  };
  std::vector<Enrolment> enrolments() const {
    std::lock_guard hold(mutex_);
    return enrolled;
  }
  speaker::AutoEnrolResult outcome;
  std::string throws_for; // a meeting whose enrolment throws, as a failing rescue does
  CallLog calls;

private:
  mutable std::mutex mutex_;
  std::vector<Enrolment> enrolled;
};

inline constexpr std::string_view kMeeting = "3f2b8c1e-9a4d-4e6f-b1c2-7d8e9f0a1b2c";
inline constexpr std::string_view kOther = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d";

class DiscardTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    database::testing::LibraryTest::SetUp();
    state->db = pool_;
    state->audio_dir = dir_.path() / "audio";
    state->media_dir = dir_.path() / "media";
    state->voicerefs_dir = dir_.path() / "voicerefs";
    for (const auto& folder : {state->audio_dir, state->media_dir, state->voicerefs_dir})
      std::filesystem::create_directories(folder);
    state->session = std::make_shared<session::SessionRegistry>();
    state->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                settings::default_settings());
    app.register_state(state);
    app.manage<recording::SignalServices>(cards);
    app.manage<AfterMeetingWork>(after_meeting);
    app.manage<RecordingAssistantHooks>(assistant);
    app.manage<RecordingSpeakerWork>(speakers);
  }
  // Tasks the code under test spawned finish before the handle and state go.
  void TearDown() override { settle(); }
  // The work queued so far on both pools has run.
  void settle() { app::testing::drain(runtime); }

  void ended_meeting(std::string_view id, std::string_view extra_columns = "",
                     std::string_view extra_values = "") {
    exec(fmt::format("INSERT INTO meeting (id, state, startedAt, endedAt{}) "
                     "VALUES ('{}', 'ended', 1000, 1600{})",
                     extra_columns, id, extra_values));
  }

  // The events of that name, their payloads as compact JSON.
  Lines events(std::string_view name) const {
    Lines out;
    for (const auto& e : shell.emitted())
      if (e.event == name) out.push_back(e.payload.dump());
    return out;
  }

  // The meetings the post-stop hooks ran for (each claims the summary slot).
  Lines hooks_run() const { return after_meeting->claims.lines(); }

  // Waits (briefly) until `done` holds; true when it did.
  template <class Pred> static bool eventually(Pred done) {
    for (int i = 0; i < 400; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
  std::shared_ptr<FakeAfterMeeting> after_meeting = std::make_shared<FakeAfterMeeting>();
  std::shared_ptr<FakeAssistant> assistant = std::make_shared<FakeAssistant>();
  std::shared_ptr<FakeSpeakers> speakers = std::make_shared<FakeSpeakers>();

private:
};

} // namespace vorma::app::engine::testing::discard
