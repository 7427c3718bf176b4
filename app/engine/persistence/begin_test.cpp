/*
 * Checks how a start becomes an engine session and when a resume parks, waits or is refused, using
 * StartRig's fake engine. The neighbour hooks write into the engine's own call list, so one
 * comparison covers the order across all of them. Spawned threads run when a test calls
 * threads.run with their name, which lets it inspect the state before the thread body and then its
 * effect. Cases in a loop share one rig, so their order and the resets between them matter.
 */
#include "app/engine/persistence/begin.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/manual_start.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "app/recording/outlook.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using testing::StartRig;

// Must be a real version 4 id, since resume_recording refuses others: the third group starts with
// 4 and the fourth with 8.
const std::string kEnded = "6c1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

// Each neighbour notes its step in the engine's call list, so the order shows.
class OrderedDictation : public RecordingDictationHooks {
public:
  // Keeps a reference, so the list must outlive the hook.
  explicit OrderedDictation(std::vector<std::string>& calls) : calls_(calls) {}
  bool stop_dictation_if_listening(AppHandle&) override {
    calls_.push_back("stop_dictation");
    return true;
  }

private:
  std::vector<std::string>& calls_;
};
class OrderedAssistant : public RecordingAssistantHooks {
public:
  explicit OrderedAssistant(std::vector<std::string>& calls) : calls_(calls) {}
  void recording_begins(AppHandle&) override { calls_.push_back("assistant_told"); }

private:
  std::vector<std::string>& calls_;
};
class OrderedSummaries : public AfterMeetingWork {
public:
  explicit OrderedSummaries(std::vector<std::string>& calls) : calls_(calls) {}
  void cancel_summary_for_recording(AppHandle&, std::string_view id) override {
    calls_.push_back(fmt::format("cancel_summary {}", id));
  }
  void yield_builtin_model_for_recording(AppHandle&) override { calls_.push_back("model_yield"); }

private:
  std::vector<std::string>& calls_;
};
// Names a microphone just for a bound app, so the device in the engine's request shows whether the
// binding was passed on. `pokes` counts the follow-up that comes after a successful start.
class MicChoice : public recording::CallDetectionHooks {
public:
  std::optional<std::string> desired_mic(std::optional<AppIndex> bound) override {
    asked_for = bound;
    return bound ? std::optional<std::string>("call-app-mic") : std::nullopt;
  }
  void poke_mic_follow(AppHandle&) override { ++pokes; }
  std::optional<AppIndex> asked_for;
  int pokes = 0;
};

class Begin : public StartRig {
protected:
  // Registers the hooks that begin_recording looks up on the app. The three ordered ones borrow
  // engine->calls, so the rig's engine must outlive them.
  void SetUp() override {
    StartRig::SetUp();
    app.manage<RecordingDictationHooks>(std::make_shared<OrderedDictation>(engine->calls));
    app.manage<RecordingAssistantHooks>(std::make_shared<OrderedAssistant>(engine->calls));
    app.manage<AfterMeetingWork>(std::make_shared<OrderedSummaries>(engine->calls));
    app.manage<recording::CallDetectionHooks>(mic);
  }
  std::uint64_t session_generation() { return state->session->lock_session()->generation; }
  std::shared_ptr<MicChoice> mic = std::make_shared<MicChoice>();
};

TEST_F(Begin, ClearsTheWayThenStartsTheEngineOnTheBoundAppsMicrophone) {
  CallLink link = CallLink::none(StartOrigin::OfferedCall);
  // All three fields describe the same app: the state makes begin_recording use `app`, and `apps`
  // holds the bit for index 2.
  link.state = CallLink::State::Bound;
  link.app = 2;
  link.apps = session::app_bit(2);
  ASSERT_TRUE(begin_if_idle(app, resume_start(kEnded), link));
  // The yield is recorded when its thread is run here, after begin_if_idle has returned. That is
  // why model_yield follows start_session in the list below.
  EXPECT_EQ(threads.run("model-yield"), 1);
  EXPECT_EQ(engine->calls, (std::vector<std::string>{"stop_dictation", "assistant_told",
                                                     fmt::format("cancel_summary {}", kEnded),
                                                     "start_session", "model_yield"}));
  ASSERT_EQ(engine->started().size(), 1u);
  EXPECT_EQ(engine->started()[0].session_id, kEnded);
  EXPECT_EQ(engine->started()[0].mic_device, "call-app-mic");
  EXPECT_EQ(mic->asked_for, AppIndex{2});
  EXPECT_EQ(mic->pokes, 1);
}

TEST_F(Begin, AFailedEngineStartLeavesNoClaimSoTheNextStartIsNotRefused) {
  engine->start_error = "no microphone";
  vorma::testing::LogCapture logs;
  EXPECT_FALSE(begin_if_idle(app, resume_start(kEnded), CallLink::none(StartOrigin::User)));
  EXPECT_TRUE(logs.contains("Engine start failed — dropping staged claim: no microphone"));
  EXPECT_FALSE(state->session->lock_session()->starting_slot.has_value());
  // Microphone following is poked after a successful engine start, so a failed one must leave the
  // count at zero.
  EXPECT_EQ(mic->pokes, 0);

  engine->start_error.clear();
  // With the first claim left behind, this start would be refused as busy.
  EXPECT_TRUE(begin_if_idle(app, resume_start(kEnded), CallLink::none(StartOrigin::User)));
}

TEST_F(Begin, AResumeWhileModelsLoadParksAndOneWithAnUnsafeIdIsRefused) {
  engine->ready = false;
  resume_recording(app, kEnded, CallLink::none(StartOrigin::User), false, 0);
  // Taking the start also empties the slot, so the later has_pending_start check speaks for the
  // unsafe id alone.
  auto taken = state->session->pending().take_pending_start();
  ASSERT_TRUE(taken);
  const auto* resume = std::get_if<session::PendingResume>(&taken->start);
  ASSERT_NE(resume, nullptr);
  EXPECT_EQ(resume->meeting_id, kEnded);
  EXPECT_FALSE(resume->keep_armed);
  EXPECT_TRUE(emitted(fmt::format("recording:navigate-starting \"{}\"", kEnded)));

  vorma::testing::LogCapture logs;
  // The engine is still not ready, so this id would be parked if the models were checked before
  // the id.
  resume_recording(app, "../elsewhere", CallLink::none(StartOrigin::User), false, 0);
  EXPECT_FALSE(state->session->pending().has_pending_start());
  EXPECT_TRUE(logs.contains("refused: the meeting id is not a UUID v4"));
}

TEST_F(Begin, AResumeCarryingAnOlderGenerationIsRefused) {
  {
    auto session = state->session->lock_session();
    // Makes 4 the current generation, so a resume carrying 3 is from before the latest session and
    // one carrying 4 is still current.
    session->generation = 4;
  }
  struct Case {
    std::uint64_t generation;
    bool begins;
  };
  // The refused case goes first: the started list is not cleared between cases, and an accepted
  // resume claims the session.
  for (const Case c : {Case{3, false}, Case{4, true}}) {
    SCOPED_TRACE(c.generation);
    vorma::testing::LogCapture logs;
    engine->go_live = false;
    resume_recording(app, kEnded, CallLink::none(StartOrigin::User), true, c.generation);
    EXPECT_EQ(engine->started().size(), c.begins ? 1u : 0u);
    EXPECT_EQ(logs.contains(fmt::format("Resume of {} refused — a session is starting or active, "
                                        "or one has run since gen {}",
                                        kEnded, c.generation)),
              !c.begins);
  }
}

TEST_F(Begin, AResumeWaitsForItsMeetingsPostStopWork) {
  struct Case {
    const char* name;
    bool released; // the post-stop work ends within the wait
  };
  for (const Case c : {Case{"finished", true}, Case{"overran", false}}) {
    SCOPED_TRACE(c.name);
    // The previous case left a session begun and one start recorded; both must go, or this resume
    // would be refused and the counts would be off.
    session::reset_session(*state->session);
    engine->starts.clear();
    // Holding this token stands for post-stop work still in progress, which sends the resume to
    // the waiting path.
    auto token = state->recording->post_stop.claim_meeting_generation(kEnded);
    ASSERT_TRUE(token);
    vorma::testing::LogCapture logs;
    resume_recording(app, kEnded, CallLink::none(StartOrigin::User), false, 0);
    EXPECT_TRUE(
        logs.contains(fmt::format("Resume of {} waits for its last stop's post-stop", kEnded)));
    // Before its thread runs, the resume is parked under its meeting id and the engine has not
    // been asked to start.
    EXPECT_EQ(state->session->pending().pending_meeting_id(), kEnded);
    EXPECT_TRUE(engine->started().empty());

    if (c.released) state->recording->post_stop.release_post_stop_slot(kEnded, *token);
    EXPECT_EQ(threads.run("resume-wait"), 1);
    // 0.02s is the rig's resume_wait_limit, short enough for the overrun case to run out quickly.
    // Both cases still begin; the warning is what tells them apart.
    EXPECT_EQ(logs.contains("still running after 0.02s; resuming anyway"), !c.released);
    ASSERT_EQ(engine->started().size(), 1u);
    EXPECT_EQ(engine->started()[0].session_id, kEnded);
    EXPECT_FALSE(state->session->pending().has_pending_start());
    if (!c.released) state->recording->post_stop.release_post_stop_slot(kEnded, *token);
  }
}

TEST_F(Begin, AResumeWaitFindingItsStartCancelledOrTheEngineReloadingDoesNothing) {
  auto token = state->recording->post_stop.claim_meeting_generation(kEnded);
  resume_recording(app, kEnded, CallLink::none(StartOrigin::User), false, 0);
  state->recording->post_stop.release_post_stop_slot(kEnded, *token);
  // The models were ready when the resume parked and are gone by the time the waiting thread
  // looks. The post-stop slot was released first, so the wait itself ends at once and the
  // readiness check decides.
  engine->ready = false;
  vorma::testing::LogCapture logs;
  EXPECT_EQ(threads.run("resume-wait"), 1);
  EXPECT_TRUE(logs.contains(fmt::format("Resume of {} waits for the engine to reload", kEnded)));
  EXPECT_TRUE(state->session->pending().has_pending_start()); // the models-ready path takes it

  // Empties the slot, so the start counted below comes from the new resume and not from the parked
  // one.
  ASSERT_TRUE(cancel_parked_start(app));
  engine->ready = true;
  resume_recording(app, kEnded, CallLink::none(StartOrigin::User), false, 0);
  EXPECT_TRUE(engine->started().size() == 1u); // no post-stop now: it begins at once
}

TEST_F(Begin, TheCardOptOutReadsTheRowAndTreatsAFailedReadAsOptedOut) {
  const std::string opted = new_uuid_v4();
  const std::string plain = new_uuid_v4();
  add_meeting(opted, "scheduled");
  add_meeting(plain, "scheduled");
  exec(fmt::format("UPDATE meeting SET skipAutoRecord = 1 WHERE id = '{}'", opted));
  EXPECT_FALSE(load_card_meeting(app, std::nullopt));
  EXPECT_TRUE(load_card_meeting(app, opted));
  EXPECT_FALSE(load_card_meeting(app, plain));
  EXPECT_FALSE(load_card_meeting(app, new_uuid_v4())); // no such row

  // Removing the table makes the read itself fail, unlike a missing row. The same `plain` meeting
  // that read as not opted out above now counts as opted out.
  exec("DROP TABLE meeting");
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(load_card_meeting(app, plain));
  EXPECT_TRUE(
      logs.contains(fmt::format("Opt-out lookup failed for {}, treating it as opted out", plain)));
}

} // namespace
} // namespace vorma::app::engine
