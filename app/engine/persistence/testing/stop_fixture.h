// A stop's surroundings for tests: a migrated library, the application state
// with a session registry, settings and an audio folder, and recording fakes
// of the engine, the cards and the neighbours the stop and its post-stop work
// call.
//
//   class StopTest : public testing::StopFixture {};
//   TEST_F(StopTest, ...) { go_live(kMeeting); engine->files = {{"audio.mp3", "mp3"}}; ... }
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/speech_engine.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/recording/signals.h"
#include "app/session/session.h"
#include "app/settings/settings.h"
#include "app/settings/store.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/call_log.h"

namespace vorma::app::engine::testing::stop {

// Ids double as folder names under the audio folder (see `folder`) and are pasted into SQL text by
// `go_live`, so a new one must hold no quote or path separator.
inline constexpr std::string_view kMeeting = "3f2b6c1e-8d4a-4b7e-9c2d-5a6e7f8091ab";
inline constexpr std::string_view kOtherMeeting = "0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f";

// Creates the parent folders first, because an output stream does not make them. Binary mode keeps
// line ends as given on each platform, and the temporary stream closes at the end of the
// statement, so the file is complete on return.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The engine's capture as the stop sees it: `move_session_audio` writes
// `files` into the meeting folder (MP3 files only when they are kept).
class FakeEngine : public NullSpeechEngine {
public:
  // True only if at least one file was written. With `files` = {{"audio.mp3", "mp3"}} and
  // `keep_mp3` false, the one entry is skipped, the folder is not created and the answer is false.
  // `files` is not emptied, so a second call writes the same files again.
  bool move_session_audio(const std::filesystem::path& dir, bool keep_mp3) override {
    std::lock_guard lock(mutex);
    // Noted before the filter, so a call that ends up moving nothing still shows in `moves`.
    moves.push_back({dir, keep_mp3});
    bool moved = false;
    for (const auto& [name, text] : files) {
      if (!keep_mp3 && name.ends_with(".mp3")) continue;
      write_text(dir / name, text);
      moved = true;
    }
    return moved;
  }
  void stop_engine_capture() override {
    std::lock_guard lock(mutex);
    ++capture_stops;
  }
  // Read without the mutex, so a test sets the flag before it starts the work that asks.
  bool has_dictation_tap() const override { return dictation_tap; }

  std::mutex mutex;
  // File name to file content; the name is joined to the folder that the caller passes.
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::filesystem::path, bool>> moves;
  int capture_stops = 0;
  bool dictation_tap = false;
};

// Records every card; answers a fresh key, or none while `refuse` is set.
class FakeCards : public recording::SignalServices {
public:
  // The key is the number of cards handed over so far, refused ones included: if the first card is
  // refused, the next accepted one gets "card-2".
  std::optional<std::string> show_keyed_notification(const recording::NotificationCard& card,
                                                     bool recording) override {
    std::lock_guard lock(mutex);
    shown.push_back({card, recording});
    if (refuse) return std::nullopt;
    return "card-" + std::to_string(shown.size());
  }
  void retire_card(const std::string& key) override {
    std::lock_guard lock(mutex);
    retired.push_back(key);
  }
  // A copy taken under the lock, so the caller can walk it while other threads add cards.
  std::vector<std::pair<recording::NotificationCard, bool>> cards() {
    std::lock_guard lock(mutex);
    return shown;
  }

  std::mutex mutex;
  // The flag beside each card is the `recording` argument it came with.
  std::vector<std::pair<recording::NotificationCard, bool>> shown;
  std::vector<std::string> retired;
  bool refuse = false;
};

// The calls the recording control made of its neighbours, in order, as
// "name meeting" texts.
using vorma::testing::CallLog;

// Shares its log with the speaker, assistant and dictation fakes, so a test can check the order of
// calls across all four. Entries are compared as text: changing a format string here changes what
// tests must expect.
class FakeAfterMeeting : public AfterMeetingWork {
public:
  explicit FakeAfterMeeting(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  void note_recording_ended(double) override { log_->add("note_recording_ended"); }
  // The claim is the fixed number 7, which `post_meeting_task` logs again. A claim that is passed
  // on therefore reads "post_meeting_task <id> 7", and a missing one ends in "none".
  std::optional<std::uint64_t> claim_summarize_slot(std::string_view id, std::uint8_t kind,
                                                    std::uint8_t reason) override {
    log_->add(fmt::format("claim_summarize_slot {} {} {}", id, kind, reason));
    return slot_free ? std::optional<std::uint64_t>(7) : std::nullopt;
  }
  int post_meeting_task(AppHandle&, std::string_view id,
                        std::optional<std::uint64_t> claim) override {
    log_->add(fmt::format("post_meeting_task {} {}", id, claim ? std::to_string(*claim) : "none"));
    return task_answer;
  }
  void run_post_meeting_actions(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("run_post_meeting_actions {}", id));
  }
  void start_post_meeting_actions(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("start_post_meeting_actions {}", id));
  }
  void enqueue_summary(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("enqueue_summary {}", id));
  }

  // A claim does not clear this flag, so repeated claims all succeed until the test sets it to
  // false.
  bool slot_free = true;
  int task_answer = 0;

private:
  std::shared_ptr<CallLog> log_;
};

class FakeSpeakers : public RecordingSpeakerWork {
public:
  explicit FakeSpeakers(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  // Logs the bare file name, not the path, since the fixture's folder is a temporary one and
  // expected texts must not depend on it.
  speaker::AutoEnrolResult auto_enrol(AppHandle&, std::string_view id, const EnrolSource& audio,
                                      double offset) override {
    log_->add(fmt::format("auto_enrol {} {} {}", id,
                          audio.data_file ? audio.data_file->filename().string() : "none", offset));
    // Runs after the call is logged and before `outcome` is copied, so the hook can act in the
    // middle of an enrolment or still change its result. Calling an empty std::function throws,
    // hence the test.
    if (on_enrol) on_enrol();
    return outcome;
  }
  bool archive_voiceref_audio(AppHandle&, std::string_view id, const std::filesystem::path&,
                              double) override {
    log_->add(fmt::format("archive_voiceref_audio {}", id));
    return archive_ok;
  }
  void emit_enrol_outcomes(AppHandle&, std::string_view id,
                           const speaker::AutoEnrolResult& got) override {
    // Only the number of created speakers is logged, not who they are.
    log_->add(fmt::format("emit_enrol_outcomes {} {}", id, got.created.size()));
  }
  void run_anchor_sweep(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("run_anchor_sweep {}", id));
  }
  void queue_row_maybes(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("queue_row_maybes {}", id));
  }

  speaker::AutoEnrolResult outcome;
  bool archive_ok = true;
  std::function<void()> on_enrol;

private:
  std::shared_ptr<CallLog> log_;
};

class FakeAssistant : public RecordingAssistantHooks {
public:
  explicit FakeAssistant(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  // The generation is logged so that a test can compare it with the one `go_live` returned.
  void end_of_meeting(AppHandle&, std::string_view id, std::uint64_t generation) override {
    log_->add(fmt::format("end_of_meeting {} {}", id, generation));
  }
  void on_meeting_ended(AppHandle&, std::string_view id) override {
    log_->add(fmt::format("on_meeting_ended {}", id));
  }
  void release_discarded_assistant(AppHandle&) override {
    log_->add("release_discarded_assistant");
  }

private:
  std::shared_ptr<CallLog> log_;
};

class FakeDictation : public RecordingDictationHooks {
public:
  explicit FakeDictation(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  bool end_dictation_hold(AppHandle&) override {
    log_->add("end_dictation_hold");
    return true;
  }

private:
  std::shared_ptr<CallLog> log_;
};

class StopFixture : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    // The base goes first: the lines below use the pool and folder it provides.
    LibraryTest::SetUp();
    state->db = pool_;
    state->session = std::make_shared<session::SessionRegistry>();
    state->audio_dir = dir_.path() / "audio";
    state->media_dir = dir_.path() / "media";
    state->voicerefs_dir = dir_.path() / "voicerefs";
    use_settings(settings::Settings{});
    app.register_state(state);
    // Each fake is registered under its interface, named explicitly because the pointer's own type
    // is the fake's, while callers ask for the interface.
    app.manage<SpeechEngine>(engine);
    app.manage<recording::SignalServices>(cards);
    app.manage<AfterMeetingWork>(after_meeting);
    app.manage<RecordingSpeakerWork>(speakers);
    app.manage<RecordingAssistantHooks>(assistant);
    app.manage<RecordingDictationHooks>(dictation);
  }
  void TearDown() override {
    // Queued tasks may still use the handle, the state and the fakes, so they finish before the
    // runtime shuts down and the members are destroyed.
    app::testing::drain(runtime);
    runtime.shutdown();
  }

  // Swaps in a whole new store, so call it before the work under test: code that already holds the
  // old pointer keeps the old settings.
  void use_settings(settings::Settings settings) {
    state->settings = std::make_shared<settings::SettingsStore>(dir_.path() / "settings.json",
                                                                std::move(settings));
  }

  // A meeting row being recorded and the session that records it; answers
  // the session generation.
  std::uint64_t go_live(std::string_view id, double offset = 0) {
    // OR IGNORE leaves an existing row as it is, including its state, so a meeting the test
    // inserted itself is not switched to 'recording' here.
    exec(fmt::format("INSERT OR IGNORE INTO meeting (id, startedAt, state) VALUES ('{}', 1, "
                     "'recording')",
                     id));
    auto session = state->session->lock_session();
    session->meeting_id = std::string(id);
    session->meeting_offset = offset;
    // Incremented first, so the answer equals what the session now holds; going live again answers
    // one more.
    return ++session->generation;
  }

  std::filesystem::path folder(std::string_view id) const { return state->audio_dir / id; }

  // The emitted events named `event` from `events_from` on, payloads as compact JSON.
  std::vector<std::string> events(std::string_view event) const {
    std::vector<std::string> out;
    const auto all = shell.emitted();
    // Setting `events_from` to the current number of emitted events hides the earlier ones; a
    // value past the end gives an empty list.
    for (std::size_t i = events_from; i < all.size(); ++i)
      if (all[i].event == event) out.push_back(all[i].payload.dump());
    return out;
  }

  // Waits (at most 5 s) until the meeting's post-stop slot is free.
  bool post_stop_done(std::string_view id) {
    // The deadline is on the steady clock, so a change of the system time neither shortens nor
    // lengthens the wait.
    return state->recording->post_stop.wait_until_free(id, std::chrono::steady_clock::now() +
                                                               std::chrono::seconds(5));
  }

  // Members are built in this order and destroyed in reverse: the shell and runtime must stand
  // above `app`, which is constructed from them.
  shell::testing::FakeShell shell;
  std::size_t events_from = 0;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  std::shared_ptr<FakeCards> cards = std::make_shared<FakeCards>();
  // Must stay above the four fakes below, whose initializers copy this pointer; declared after
  // them, it would be read before it is constructed.
  std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
  std::shared_ptr<FakeAfterMeeting> after_meeting = std::make_shared<FakeAfterMeeting>(calls);
  std::shared_ptr<FakeSpeakers> speakers = std::make_shared<FakeSpeakers>(calls);
  std::shared_ptr<FakeAssistant> assistant = std::make_shared<FakeAssistant>(calls);
  std::shared_ptr<FakeDictation> dictation = std::make_shared<FakeDictation>(calls);
};

} // namespace vorma::app::engine::testing::stop
