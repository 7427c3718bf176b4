#include "app/engine/persistence/stop.h"

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <thread>

#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/stop_fixture.h"
#include "app/frame/background_threads.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/thread_group.h"

namespace vorma::app::engine {
namespace {

namespace fs = std::filesystem;
using testing::stop::kMeeting;
using testing::stop::kOtherMeeting;
using testing::stop::write_text;

class StopTest : public testing::stop::StopFixture {
protected:
  void SetUp() override {
    StopFixture::SetUp();
    hooks.discard = [this](database::DbPool&, std::string_view id, AppHandle&, bool claimed) {
      calls->add(fmt::format("discard {} {}", id, claimed ? "claimed" : "unclaimed"));
      if (discard_outcome == DiscardOutcome::Deleted ||
          discard_outcome == DiscardOutcome::Missing) {
        exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", id));
        fs::remove_all(folder(id));
      }
      return discard_outcome;
    };
    hooks.ask = [this](AppHandle&, std::string id, DiscardReason reason, std::uint64_t generation,
                       MixDone) {
      calls->add(fmt::format("ask {} {} {}", id,
                             reason == DiscardReason::MicOnly ? "micOnly" : "nothingCaptured",
                             generation));
    };
    engine->files = {{"audio.mp3", "mix"}, {"audio.data", "pcm"}};
  }

  bool stop(std::optional<std::uint64_t> scope = std::nullopt,
            StopReason reason = StopReason::User) {
    const bool stopped = handle_session_stopped(app, scope, reason, hooks);
    post_stop_done(kMeeting);
    // The after-meeting chain runs on a thread of the background group.
    EXPECT_TRUE(background_threads(app).wait_until_idle(std::chrono::seconds(30)));
    app::testing::drain(runtime);
    return stopped;
  }

  std::optional<session::LastStop> last_stop() { return state->session->lock_session()->last_stop; }
  std::string row(std::string_view columns) {
    return rows(fmt::format("SELECT {} FROM meeting WHERE id = '{}'", columns, kMeeting));
  }
  // A line of the other side, so the rule keeps the recording without asking.
  void kept_line() {
    exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt) VALUES ('s1', '{}', 'system', 'hi', 0, 1, 1)",
                     kMeeting));
  }
  // A call nobody joined, so the rule deletes it.
  void unjoined_call() {
    exec(fmt::format("UPDATE meeting SET detectedApp = 'zoom' WHERE id = '{}'", kMeeting));
  }

  StopHooks hooks;
  DiscardOutcome discard_outcome = DiscardOutcome::Deleted;
};

TEST_F(StopTest, KeepEndsTheRowMovesTheAudioAndStartsPostStop) {
  const auto generation = go_live(kMeeting);
  exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "createdAt) VALUES ('s1', '{}', 'system', 'hi', 0, 1, 1)",
                   kMeeting));
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(stop());

  EXPECT_EQ(row("state, stopCause, endApp, userLinkedAt"), "ended|user|NULL|NULL");
  EXPECT_EQ(rows("SELECT meetingId FROM meeting_post_waiting"), std::string(kMeeting));
  EXPECT_EQ(last_stop(),
            (session::LastStop{session::LastStop::Outcome::Kept, std::string(kMeeting)}));
  EXPECT_FALSE(state->session->lock_session()->meeting_id);
  EXPECT_TRUE(fs::exists(folder(kMeeting) / "audio.mp3"));
  EXPECT_EQ(engine->moves.size(), 1u);
  EXPECT_EQ(engine->capture_stops, 1);

  EXPECT_EQ(events("audio:available"), std::vector<std::string>{fmt::format("\"{}\"", kMeeting)});
  EXPECT_EQ(events("audio:processed"), std::vector<std::string>{fmt::format("\"{}\"", kMeeting)});
  const auto outlooks = events("recording:outlook");
  ASSERT_EQ(outlooks.size(), 1u);
  EXPECT_NE(outlooks[0].find("\"live\":null"), std::string::npos) << outlooks[0];
  EXPECT_EQ(events("db:invalidated"),
            std::vector<std::string>{
                R"({"domains":["meetings","upcoming","meetingChrome","speakers"]})"});
  EXPECT_TRUE(calls->has("note_recording_ended"));
  EXPECT_TRUE(calls->has(fmt::format("auto_enrol {} audio.data 0", kMeeting)));
  EXPECT_TRUE(calls->has(fmt::format("start_post_meeting_actions {}", kMeeting)));
  EXPECT_TRUE(cards->cards().empty()); // a user's stop shows no auto-stop card
  EXPECT_TRUE(logs.contains(fmt::format("Meeting finalized: {} at ", kMeeting)));
  EXPECT_TRUE(logs.contains("[TIMING] handle_session_stopped completed in "));
  (void)generation;
}

TEST_F(StopTest, StopReasonsWriteTheirCause) {
  struct Case {
    StopReason reason;
    std::string cause;
    std::string name;
  };
  for (const auto& c : std::vector<Case>{{StopReason::User, "user", "User"},
                                         {StopReason::CallEnded, "callEnded", "MicReleased"},
                                         {StopReason::Unstated, "NULL", "CaptureFailed"},
                                         {StopReason::AbortedStart, "NULL", "GoLiveRollback"}}) {
    SCOPED_TRACE(c.name);
    exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", kMeeting));
    go_live(kMeeting);
    vorma::testing::LogCapture logs;
    EXPECT_TRUE(stop(std::nullopt, c.reason));
    EXPECT_EQ(row("stopCause"), c.cause);
    EXPECT_TRUE(logs.contains(fmt::format("({})", c.name)));
  }
}

TEST_F(StopTest, CallEndedByItselfShowsTheAutoStopCard) {
  const auto generation = go_live(kMeeting);
  exec(fmt::format("UPDATE meeting SET meetingUrl = 'https://meet.example/abc' WHERE id = '{}'",
                   kMeeting));
  {
    auto session = state->session->lock_session();
    session->call.link = session::CallLinkApp{.linked_app = 0, .app_on_mic = false};
    session->call.choice = 1;
    session->call.chosen_at = 1234.5;
    session->speech_heard = true;
  }
  exec(fmt::format("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                   "createdAt) VALUES ('s1', '{}', 'system', 'hi', 0, 1, 1)",
                   kMeeting));
  EXPECT_TRUE(stop(std::nullopt, StopReason::CallEnded));

  EXPECT_EQ(row("stopCause, endApp, userLinkedAt"), "callEnded|zoom|1234.5");
  const auto shown = cards->cards();
  ASSERT_EQ(shown.size(), 1u);
  const auto& card = shown[0].first;
  EXPECT_EQ(card.kind, recording::CardKind::RecordingAutoStopped);
  EXPECT_EQ(card.meeting_id, std::string(kMeeting));
  EXPECT_EQ(card.generation,
            (recording::GenerationRef{recording::GenerationRef::Kind::Session, generation}));
  EXPECT_EQ(card.join_url, "https://meet.example/abc");
  // A resume follows the call the recording followed.
  EXPECT_EQ(card.resume_link,
            session::CallLink(session::CallLinkApp{.linked_app = 0, .app_on_mic = false}));
  EXPECT_EQ(card.actions, (std::vector<recording::CardAction>{{"resume", "Resume recording"}}));
  EXPECT_FALSE(shown[0].second); // nothing is recording now
  EXPECT_EQ(card.app_name, "Zoom");
}

TEST_F(StopTest, ScopedStopOfAnOlderGenerationLeavesTheNewerRecording) {
  const auto generation = go_live(kMeeting);
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(stop(generation - 1));
  EXPECT_EQ(state->session->lock_session()->meeting_id, std::string(kMeeting));
  EXPECT_EQ(row("state"), "recording");
  EXPECT_TRUE(engine->moves.empty());
  EXPECT_EQ(engine->capture_stops, 0);
  EXPECT_TRUE(logs.contains("Scoped stop: no live session at the requested generation — no-op"));

  EXPECT_TRUE(stop(generation));
  EXPECT_EQ(row("state"), "ended");
}

TEST_F(StopTest, PlainStopWithNothingLive) {
  {
    // An earlier stop's outcome must not be announced again.
    auto session = state->session->lock_session();
    session->last_stop = session::LastStop{session::LastStop::Outcome::Kept, "old"};
  }
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(stop());
  EXPECT_EQ(engine->capture_stops, 1);
  EXPECT_FALSE(last_stop());
  EXPECT_TRUE(logs.contains("sessionStopped (User) but no active meeting"));

  // An import holds the session: left alone.
  state->session->lock_session()->starting_slot =
      session::StartRequest::for_import(std::string(kOtherMeeting));
  EXPECT_FALSE(stop());
  EXPECT_EQ(engine->capture_stops, 1);
  EXPECT_TRUE(state->session->lock_session()->starting_slot);
}

TEST_F(StopTest, FailedFinalizeStillMovesTheAudio) {
  go_live(kMeeting);
  exec("CREATE TRIGGER refuse_end BEFORE UPDATE OF state ON meeting BEGIN "
       "SELECT RAISE(ABORT, 'no'); END");
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(stop());
  EXPECT_EQ(row("state"), "recording");
  EXPECT_TRUE(logs.contains(fmt::format("Failed to finalize meeting {}: Failed to finalize "
                                        "recording {}",
                                        kMeeting, kMeeting)));
  EXPECT_TRUE(logs.contains(fmt::format("Meeting finalized: {}", kMeeting)));
  EXPECT_TRUE(fs::exists(folder(kMeeting) / "audio.mp3"));
  EXPECT_EQ(events("audio:processed").size(), 1u);
}

TEST_F(StopTest, ResumedRecordingArchivesTheEarlierStretchFirst) {
  write_text(folder(kMeeting) / "audio.mp3", "first");
  go_live(kMeeting, 62.5);
  EXPECT_TRUE(stop());
  EXPECT_EQ(state->session->lock_session()->meeting_offset, 0);
  EXPECT_EQ(state->session->lock_session()->stop_offset, 62.5);
  EXPECT_TRUE(fs::exists(folder(kMeeting) / "audio_0.mp3"));
  EXPECT_TRUE(fs::exists(folder(kMeeting) / "segments.json"));
  EXPECT_FALSE(fs::exists(folder(kMeeting) / ".pending_offset")); // consumed by the manifest
  EXPECT_TRUE(calls->has(fmt::format("auto_enrol {} audio.data 62.5", kMeeting)));
}

TEST_F(StopTest, RecordingDisabledStillRunsPostStopOnTheDataFile) {
  settings::Settings settings;
  settings.audio_recording_enabled = false;
  use_settings(settings);
  go_live(kMeeting);
  EXPECT_TRUE(stop());
  ASSERT_EQ(engine->moves.size(), 1u);
  EXPECT_FALSE(engine->moves[0].second);
  EXPECT_FALSE(fs::exists(folder(kMeeting) / "audio.mp3"));
  EXPECT_TRUE(events("audio:available").empty());
  EXPECT_TRUE(events("audio:processed").empty());
  EXPECT_TRUE(calls->has(fmt::format("auto_enrol {} audio.data 0", kMeeting)));
}

TEST_F(StopTest, NothingMovedReleasesTheSlotWithoutPostStop) {
  engine->files.clear();
  go_live(kMeeting);
  kept_line();
  EXPECT_TRUE(stop());
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  EXPECT_FALSE(calls->has(fmt::format("auto_enrol {} audio.data 0", kMeeting)));
  EXPECT_TRUE(events("audio:available").empty());
  // The hooks still run, without waiting for a post-stop thread.
  EXPECT_TRUE(calls->has(fmt::format("start_post_meeting_actions {}", kMeeting)));
}

TEST_F(StopTest, SlotHeldElsewhereProceedsUnclaimed) {
  const auto held = state->recording->post_stop.claim_meeting_generation(kMeeting);
  ASSERT_TRUE(held);
  go_live(kMeeting);
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(handle_session_stopped(app, std::nullopt, StopReason::User, hooks));
  app::testing::drain(runtime);
  EXPECT_TRUE(logs.contains(
      fmt::format("post-stop slot for {} already held; post-stop proceeds unclaimed", kMeeting)));
  // The unclaimed post-stop never releases the other holder's entry.
  const std::string queued = fmt::format("queue_row_maybes {}", kMeeting);
  for (int i = 0; i < 500 && !calls->has(queued); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(calls->has(queued));
  EXPECT_TRUE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  state->recording->post_stop.release_post_stop_slot(kMeeting, *held);
}

TEST_F(StopTest, DictationOnTheMicrophoneEndsBeforeTheCaptureStops) {
  engine->dictation_tap = true;
  go_live(kMeeting);
  EXPECT_TRUE(stop());
  EXPECT_TRUE(calls->has("end_dictation_hold"));
  EXPECT_EQ(engine->capture_stops, 1);
}

TEST_F(StopTest, CompletedDiscardRemovesRowAndFolderAndFreesTheSlot) {
  for (auto outcome : {DiscardOutcome::Deleted, DiscardOutcome::Reverted}) {
    SCOPED_TRACE(discard_outcome_name(outcome));
    discard_outcome = outcome;
    exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", kMeeting));
    go_live(kMeeting);
    state->session->lock_session()->discard_claimed = true;
    events_from = shell.emitted().size();
    EXPECT_TRUE(stop(std::nullopt, StopReason::CallEnded));
    EXPECT_TRUE(calls->has(fmt::format("discard {} claimed", kMeeting)));
    EXPECT_EQ(last_stop(),
              (session::LastStop{session::LastStop::Outcome::Discarded, std::string(kMeeting)}));
    EXPECT_FALSE(state->session->lock_session()->discard_claimed);
    EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
    EXPECT_TRUE(events("audio:available").empty());
    EXPECT_TRUE(events("db:invalidated").empty()); // the discard tells the windows itself
    EXPECT_TRUE(cards->cards().empty());
  }
}

TEST_F(StopTest, DiscardMovesTheAudioIntoTheFolderBeforeDiscarding) {
  go_live(kMeeting);
  unjoined_call();
  bool audio_there = false;
  hooks.discard = [&](database::DbPool&, std::string_view id, AppHandle&, bool claimed) {
    EXPECT_FALSE(claimed);
    audio_there = fs::exists(folder(id) / "audio.mp3");
    EXPECT_TRUE(state->recording->post_stop.post_stop_in_flight(id)); // the slot is kept meanwhile
    return DiscardOutcome::Deleted;
  };
  EXPECT_TRUE(stop());
  EXPECT_TRUE(audio_there);
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
}

TEST_F(StopTest, DiscardRevalidatedAsKeepFinishesWithItsAudio) {
  discard_outcome = DiscardOutcome::Kept;
  go_live(kMeeting);
  unjoined_call();
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(stop(std::nullopt, StopReason::CallEnded));
  EXPECT_TRUE(calls->has(fmt::format("discard {} unclaimed", kMeeting)));
  EXPECT_EQ(last_stop(),
            (session::LastStop{session::LastStop::Outcome::Kept, std::string(kMeeting)}));
  EXPECT_TRUE(logs.contains(fmt::format("Discard of {} revalidated as a keep", kMeeting)));
  EXPECT_EQ(events("audio:available").size(), 1u);
  EXPECT_EQ(events("audio:processed").size(), 1u);
  EXPECT_TRUE(fs::exists(folder(kMeeting) / "audio.mp3"));
  EXPECT_EQ(cards->cards().size(), 1u); // kept without asking: the auto-stop card
}

// The real discard behind the stop: an unjoined call leaves neither row nor
// folder, a calendar meeting the recording took over is scheduled again.
TEST_F(StopTest, UnjoinedCallsAreDiscardedForReal) {
  struct Case {
    const char* name;
    std::string calendar_columns; // the meeting row's calendar fields
    std::string expected_row;     // "" when the row is gone
  };
  const Case cases[] = {
      {"ad-hoc call", "", ""},
      {"flipped calendar meeting",
       "scheduledStartAt = 900, scheduledEndAt = 4500, calendarSource = 'google', "
       "calendarEventId = 'e1', ",
       "scheduled|900.0|4500.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", kMeeting));
    go_live(kMeeting);
    exec(fmt::format("UPDATE meeting SET {}detectedApp = 'zoom' WHERE id = '{}'",
                     c.calendar_columns, kMeeting));
    EXPECT_TRUE(handle_session_stopped(app, std::nullopt, StopReason::CallEnded));
    app::testing::drain(runtime);
    EXPECT_EQ(row("state, startedAt, endedAt"), c.expected_row);
    EXPECT_FALSE(fs::exists(folder(kMeeting)));
    EXPECT_EQ(last_stop(),
              (session::LastStop{session::LastStop::Outcome::Discarded, std::string(kMeeting)}));
    EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  }
}

TEST_F(StopTest, DiscardFindingNoRowRemovesTheFolder) {
  discard_outcome = DiscardOutcome::Missing;
  go_live(kMeeting);
  unjoined_call();
  hooks.discard = [&](database::DbPool&, std::string_view id, AppHandle&, bool) {
    exec(fmt::format("DELETE FROM meeting WHERE id = '{}'", id)); // gone meanwhile, files left
    return DiscardOutcome::Missing;
  };
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(stop(std::nullopt, StopReason::CallEnded));
  EXPECT_FALSE(fs::exists(folder(kMeeting)));
  EXPECT_EQ(last_stop(),
            (session::LastStop{session::LastStop::Outcome::Kept, std::string(kMeeting)}));
  EXPECT_TRUE(logs.contains(fmt::format("Discard of {} found no row — already gone", kMeeting)));
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight(kMeeting));
  EXPECT_TRUE(cards->cards().empty()); // no auto-stop card for a meeting that is gone
}

TEST_F(StopTest, AskingDispositionsHandTheStopToThePrompt) {
  const auto generation = go_live(kMeeting); // not a call, nothing stored
  EXPECT_TRUE(stop(std::nullopt, StopReason::CallEnded));
  EXPECT_TRUE(calls->has(fmt::format("ask {} nothingCaptured {}", kMeeting, generation)));
  EXPECT_FALSE(calls->has(fmt::format("claim_summarize_slot {} 0 1", kMeeting))); // hooks held
  EXPECT_EQ(events("audio:available").size(), 1u); // the audio is kept while asking
  EXPECT_TRUE(cards->cards().empty());             // no auto-stop card beside the prompt
}

TEST_F(StopTest, MeetingIdThatNamesNoFolderMovesNoAudio) {
  exec("INSERT INTO meeting (id, startedAt, state) VALUES ('../x', 1, 'recording')");
  {
    auto session = state->session->lock_session();
    session->meeting_id = "../x";
    ++session->generation;
  }
  EXPECT_TRUE(stop());
  EXPECT_TRUE(engine->moves.empty());
  EXPECT_FALSE(state->recording->post_stop.post_stop_in_flight("../x"));
  EXPECT_EQ(rows("SELECT state FROM meeting WHERE id = '../x'"), "ended");
}

} // namespace
} // namespace vorma::app::engine
