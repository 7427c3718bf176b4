#include "app/engine/persistence/manual_start.h"

#include <barrier>
#include <thread>

#include <gtest/gtest.h>

#include "app/engine/persistence/begin.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/engine/persistence/testing/start_rig.h"
#include "vorma-core/ids.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;
using testing::StartRig;

constexpr std::string_view kScheduled = "5b1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

// An import that holds the session, as the import batch reports it.
class FakeImports : public RecordingImportHooks {
public:
  bool import_batch_on_meeting(AppHandle&) override { return phone_import; }
  bool import_blocks_recording(AppHandle&) override { return blocks; }
  bool preempt_phone_import(AppHandle&, const MeetingIdentity& identity, const CallLink&) override {
    preempted.push_back(identity.meeting_id);
    return preempt_parks;
  }
  bool request_import_cancel(AppHandle&) override { return cancels; }
  bool phone_import = false;
  bool blocks = false;
  bool preempt_parks = true;
  bool cancels = false;
  std::vector<std::string> preempted;
};

class ManualStart : public StartRig {
protected:
  StartOutcome start(StartRequest request = StartRequest::fresh(),
                     StartOrigin origin = StartOrigin::User) {
    return manual_start(app, std::move(request), std::nullopt, std::nullopt, origin);
  }
  std::string parked_meeting() {
    return state->session->pending().pending_meeting_id().value_or("none");
  }
  void occupy_session() {
    auto session = state->session->lock_session();
    session->busy = 1;
  }
};

TEST_F(ManualStart, ReadyModelsBeginAFreshRowAtOnce) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(start(), StartOutcome::Started);
  ASSERT_EQ(engine->started().size(), 1u);
  const auto id = engine->started()[0].session_id.value_or("");
  EXPECT_TRUE(is_uuid_v4(id)) << id;
  EXPECT_EQ(live_meeting(), id);
  EXPECT_TRUE(logs.contains(fmt::format("Starting recording session on meeting {} origin=User "
                                        "link=none",
                                        id)));
  EXPECT_FALSE(state->session->pending().has_pending_start());
  EXPECT_TRUE(state->recording->start_intent.latest().has_value());
}

TEST_F(ManualStart, AnOccupiedSessionRefusesOrParksBehindAPhoneImport) {
  struct Case {
    const char* name;
    bool phone_import, blocks, preempt_parks;
    StartOutcome outcome;
    const char* log;
    bool blocked_event;
  };
  const Case cases[] = {
      {"recording", false, false, true, StartOutcome::NotStarted,
       "Manual start: session already active", false},
      {"import", false, true, true, StartOutcome::ImportBlocked, "Manual start: refused import=yes",
       true},
      {"phone import", true, true, true, StartOutcome::Parked,
       "Manual start: parked over a phone import", false},
      {"phone import that will not yield", true, false, false, StartOutcome::NotStarted, nullptr,
       false},
  };
  occupy_session();
  for (const auto& c : cases) {
    auto imports = std::make_shared<FakeImports>();
    imports->phone_import = c.phone_import;
    imports->blocks = c.blocks;
    imports->preempt_parks = c.preempt_parks;
    AppHandle handle(shell, runtime);
    handle.register_state(state);
    handle.manage<SpeechEngine>(engine);
    handle.manage<RecordingImportHooks>(imports);
    forget_events();
    vorma::testing::LogCapture logs;
    EXPECT_EQ(manual_start(handle, StartRequest::fresh(), {}, {}, StartOrigin::User), c.outcome)
        << c.name;
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log)) << c.name;
    }
    EXPECT_EQ(emitted("import:blocked-record null"), c.blocked_event) << c.name;
    EXPECT_EQ(imports->preempted.size(), c.phone_import ? 1u : 0u) << c.name;
    EXPECT_TRUE(engine->started().empty()) << c.name;
  }
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
}

TEST_F(ManualStart, APromptedCandidateNoLongerOfferedFallsBackToTheAutomaticStart) {
  vorma::testing::LogCapture logs;
  EXPECT_EQ(start(StartRequest::prompted(std::string(kScheduled))), StartOutcome::Started);
  EXPECT_TRUE(logs.contains(
      fmt::format("Prompted candidate {} no longer current at click; falling back", kScheduled)));
  ASSERT_EQ(engine->started().size(), 1u);
  EXPECT_NE(engine->started()[0].session_id, std::string(kScheduled));
}

TEST_F(ManualStart, WhileModelsLoadAFreshStartParksOnAStartingRow) {
  engine->ready = false;
  vorma::testing::LogCapture logs;
  EXPECT_EQ(start(), StartOutcome::Parked);
  const std::string id = parked_meeting();
  EXPECT_EQ(meeting_state(id), "starting");
  EXPECT_TRUE(emitted(fmt::format("recording:navigate-starting \"{}\"", id)));
  EXPECT_TRUE(emitted(R"(db:invalidated {"domains":["meetings","meetingChrome"]})"));
  EXPECT_TRUE(logs.contains(fmt::format("Start parked; meeting {}", id)));
  EXPECT_EQ(timer.armed(), 1u);
  EXPECT_TRUE(engine->started().empty());
}

// The models arriving just before or just after the parked start's 240 s.
TEST_F(ManualStart, ParkedStartGoesLiveBeforeItsTimeoutAndIsReapedAfter) {
  struct Case {
    std::chrono::seconds models_after;
    bool live;
  };
  for (const Case c : {Case{239s, true}, Case{241s, false}}) {
    SCOPED_TRACE(c.models_after.count());
    engine->ready = false;
    ASSERT_EQ(start(), StartOutcome::Parked);
    const std::string id = parked_meeting();
    forget_events();
    vorma::testing::LogCapture logs;

    timer.advance(c.models_after);
    engine->ready = true;
    resume_parked_if_ready(app);

    EXPECT_EQ(live_meeting().has_value(), c.live);
    EXPECT_FALSE(state->session->pending().has_pending_start());
    if (c.live) {
      ASSERT_EQ(engine->started().size(), 1u);
      EXPECT_EQ(engine->started()[0].session_id, id);
      EXPECT_EQ(meeting_state(id), "starting"); // the go-live moves it on, not the start
    } else {
      EXPECT_TRUE(engine->started().empty());
      EXPECT_EQ(meeting_state(id), "");
      EXPECT_TRUE(logs.contains(
          fmt::format("Parked start timed out waiting for models; reaping meeting {}", id)));
      EXPECT_TRUE(emitted(
          fmt::format(R"(recording:pending-cleared {{"meetingId":"{}","reaped":true}})", id)));
    }
    // Back to idle for the next case.
    timer.advance(10s);
    session::reset_session(*state->session);
    engine->starts.clear();
  }
}

// A card about the parked start must still find the recording it became.
TEST_F(ManualStart, AParkedStartGoesLiveWithItsParkGeneration) {
  engine->ready = false;
  ASSERT_EQ(start(), StartOutcome::Parked);
  const auto parked = state->session->pending().pending_generation();
  ASSERT_TRUE(parked);
  engine->ready = true;
  resume_parked_if_ready(app);
  ASSERT_TRUE(live_meeting());
  EXPECT_EQ(state->session->lock_session()->park_generation, parked);

  // A start that never waited carries none.
  session::reset_session(*state->session);
  EXPECT_EQ(state->session->lock_session()->park_generation, std::nullopt);
  ASSERT_EQ(start(), StartOutcome::Started);
  EXPECT_EQ(state->session->lock_session()->park_generation, std::nullopt);
}

// A start parked behind a phone import that takes longer than 240 s to wind
// down waits for the import's end, not for the models.
TEST_F(ManualStart, AStartParkedBehindAWindingDownImportOutlastsItsTimeout) {
  auto imports = std::make_shared<FakeImports>();
  imports->blocks = true;
  app.manage<RecordingImportHooks>(imports);
  const MeetingIdentity identity{MeetingIdentity::Kind::Fresh, new_uuid_v4(), "manual", {}};
  ASSERT_TRUE(create_starting_meeting(app, identity, CallLink::none(StartOrigin::User),
                                      /*promote_if_ready=*/false));

  timer.advance(241s);
  timer.advance(241s);
  EXPECT_EQ(parked_meeting(), identity.meeting_id);
  EXPECT_EQ(meeting_state(identity.meeting_id), "starting");
  EXPECT_EQ(timer.armed(), 1u);

  // The import has settled: the runner promotes the start.
  imports->blocks = false;
  resume_parked_if_ready(app);
  EXPECT_EQ(live_meeting(), identity.meeting_id);
  timer.advance(241s);
  EXPECT_EQ(meeting_state(identity.meeting_id), "starting"); // the go-live moves it on
}

// Once the import is gone, a start still parked is reaped as any other.
TEST_F(ManualStart, AStartParkedBehindAnImportIsReapedOnceTheImportIsGone) {
  auto imports = std::make_shared<FakeImports>();
  imports->blocks = true;
  app.manage<RecordingImportHooks>(imports);
  engine->ready = false;
  const MeetingIdentity identity{MeetingIdentity::Kind::Fresh, new_uuid_v4(), "manual", {}};
  ASSERT_TRUE(create_starting_meeting(app, identity, CallLink::none(StartOrigin::User),
                                      /*promote_if_ready=*/false));
  timer.advance(241s);
  EXPECT_EQ(meeting_state(identity.meeting_id), "starting");
  imports->blocks = false;
  timer.advance(241s);
  EXPECT_FALSE(state->session->pending().has_pending_start());
  EXPECT_EQ(meeting_state(identity.meeting_id), "");
}

TEST_F(ManualStart, AnOlderTimerNeverReapsAStartParkedAgain) {
  engine->ready = false;
  ASSERT_EQ(start(), StartOutcome::Parked);
  const std::string first = parked_meeting();
  timer.advance(100s);
  ASSERT_TRUE(cancel_parked_start(app));
  ASSERT_EQ(start(), StartOutcome::Parked);
  const std::string second = parked_meeting();

  timer.advance(150s); // the first timer is due, the second is not
  EXPECT_EQ(parked_meeting(), second);
  EXPECT_EQ(meeting_state(second), "starting");
  timer.advance(100s);
  EXPECT_FALSE(state->session->pending().has_pending_start());
  EXPECT_EQ(meeting_state(second), "");
  EXPECT_NE(first, second);
}

TEST_F(ManualStart, AStartThatCannotParkBesideAnotherIsReaped) {
  engine->ready = false;
  ASSERT_EQ(start(), StartOutcome::Parked);
  const std::string held = parked_meeting();
  vorma::testing::LogCapture logs;
  EXPECT_EQ(start(), StartOutcome::NotStarted);
  EXPECT_TRUE(logs.contains("Start not parked: another start is pending"));
  EXPECT_EQ(rows("SELECT id FROM meeting"), held); // only the first start's row is left
}

TEST_F(ManualStart, CancelReapsTheStartingRowAndTellsTheWindows) {
  engine->ready = false;
  ASSERT_EQ(start(), StartOutcome::Parked);
  const std::string id = parked_meeting();
  vorma::testing::LogCapture logs;
  EXPECT_TRUE(cancel_parked_start(app));
  EXPECT_EQ(meeting_state(id), "");
  EXPECT_TRUE(logs.contains(fmt::format("Cancelling parked start; meeting {}", id)));
  EXPECT_TRUE(
      emitted(fmt::format(R"(recording:pending-cleared {{"meetingId":"{}","reaped":true}})", id)));
  EXPECT_FALSE(cancel_parked_start(app));
}

// What promotion does with each kind of parked start.
TEST_F(ManualStart, PromotionDropsWhatNoLongerAppliesAndBeginsTheRest) {
  const std::string starting = new_uuid_v4();
  struct Case {
    const char* name;
    session::PendingStart start;
    std::string meeting_state; // before the promotion
    bool live;
    const char* log;
    const char* state_after; // "" when the row is gone
  };
  session::StartProvenance passive;
  passive.kind = static_cast<std::uint8_t>(StartOrigin::Passive); // no call on the microphone
  session::StartProvenance user = to_provenance(CallLink::none(StartOrigin::User));
  MeetingIdentity scheduled{
      MeetingIdentity::Kind::Scheduled, std::string(kScheduled), "manual", {}};
  const Case cases[] = {
      {"scheduled", session::PendingRecording{staged_start(scheduled), user}, "scheduled", true,
       nullptr, "scheduled"},
      {"scheduled row started elsewhere", session::PendingRecording{staged_start(scheduled), user},
       "recording", false, "is no longer scheduled at go-live — dropping", "recording"},
      {"passive start whose call left",
       session::PendingRecording{starting_row_start(starting), passive}, "starting", false,
       "Parked auto-start dropped: meeting=", ""},
      {"user start", session::PendingRecording{starting_row_start(starting), user}, "starting",
       true, nullptr, "starting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec("DELETE FROM meeting");
    const std::string& id = session::pending_start_meeting_id(c.start);
    add_meeting(id, c.meeting_state);
    forget_events();
    vorma::testing::LogCapture logs;
    promote_parked_start(app, session::TakenPending{c.start, 1});
    EXPECT_EQ(live_meeting() == id, c.live);
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log));
    }
    EXPECT_EQ(meeting_state(id), c.state_after);
    EXPECT_EQ(emitted(fmt::format(R"(recording:pending-cleared {{"meetingId":"{}","reaped":{}}})",
                                  id, std::string(c.state_after).empty() ? "true" : "false")),
              !c.live);
    session::reset_session(*state->session);
  }
}

// With the models ready a parked start is promoted at once; it counts as
// parked only when that promotion kept it.
TEST_F(ManualStart, AStartPromotedAtOnceIsParkedOnlyWhileItIsStillHeld) {
  struct Case {
    const char* name;
    StartOrigin origin;
    const char* start_error;
    bool held;
  };
  const Case cases[] = {
      {"user start goes live", StartOrigin::User, nullptr, true},
      {"passive start whose call left", StartOrigin::Passive, nullptr, false},
      {"start whose go-live fails", StartOrigin::User, "capture refused", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine->ready = true;
    engine->start_error = c.start_error ? c.start_error : "";
    const MeetingIdentity identity{MeetingIdentity::Kind::Fresh, new_uuid_v4(), "manual", {}};
    EXPECT_EQ(create_starting_meeting(app, identity, CallLink::none(c.origin),
                                      /*promote_if_ready=*/true),
              c.held);
    EXPECT_EQ(meeting_state(identity.meeting_id).empty(), !c.held);
    session::reset_session(*state->session);
    engine->starts.clear();
  }
}

TEST_F(ManualStart, AFailedGoLiveReapsTheParkedRow) {
  const std::string id = new_uuid_v4();
  add_meeting(id, "starting");
  engine->start_error = "capture refused";
  vorma::testing::LogCapture logs;
  promote_parked_start(app,
                       {session::PendingRecording{starting_row_start(id),
                                                  to_provenance(CallLink::none(StartOrigin::User))},
                        3});
  EXPECT_TRUE(logs.contains(fmt::format("Parked start failed to go live; reaping {}", id)));
  EXPECT_EQ(meeting_state(id), "");
  EXPECT_FALSE(state->session->lock_session()->starting_slot.has_value());
}

TEST_F(ManualStart, TwoStartsAtTheSameInstantStageOnce) {
  engine->go_live = false; // the claim stays staged, as while capture starts
  std::barrier gate(2);
  std::vector<bool> began(2);
  vorma::testing::LogCapture logs;
  std::vector<std::thread> starters;
  for (int i = 0; i < 2; ++i)
    starters.emplace_back([&, i] {
      gate.arrive_and_wait();
      MeetingIdentity identity{MeetingIdentity::Kind::Fresh, new_uuid_v4(), "manual", {}};
      began[i] = begin_if_idle(app, staged_start(identity), CallLink::none(StartOrigin::User));
    });
  for (auto& t : starters)
    t.join();
  EXPECT_NE(began[0], began[1]);
  EXPECT_EQ(engine->started().size(), 1u);
  EXPECT_TRUE(logs.contains("Recording start ignored — a session is already starting or active"));
}

} // namespace
} // namespace vorma::app::engine
