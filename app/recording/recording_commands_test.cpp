/*
 * Runs the two recording commands against a fake shell and checks the answer, the log, the emitted
 * events and what is left in the session or the database. The link tests take a session live first
 * and use the generation that this returns, with hooks that record their calls. The cancel tests
 * park a start or a resume in the session's pending slot and then look at the slot and the meeting
 * rows.
 */
#include "app/recording/recording_commands.h"

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/recording/outlook.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

// Counts the call detection's side of an applied link.
class CountingHooks final : public CallDetectionHooks {
public:
  // Each hook appends its name, so a test can compare the whole sequence of calls, and an empty
  // list shows that none of the three ran.
  void clear_link_slot() override { events.push_back("clear_link_slot"); }
  void wake() override { events.push_back("wake"); }
  void poke_mic_follow(AppHandle&) override { events.push_back("poke_mic_follow"); }
  // Writes a fixed microphone state, which a test finds again in the payload and so knows that
  // this hook had its part in the outlook.
  void fill_device_chips(LiveOutlook& live) override {
    OrderedJson mic = OrderedJson::object();
    mic["state"] = "auto";
    live.mic = mic;
  }
  std::vector<std::string> events;
};

class SetLinkCommand : public ::testing::Test {
protected:
  // The body runs after all members are initialised, so it can use `state_` and `hooks_` although
  // they are declared last.
  SetLinkCommand() : runtime_(1, 1), app_(shell_, runtime_) {
    state_->session = std::make_shared<session::SessionRegistry>();
    CallAppCatalogue apps;
    apps.custom.push_back({"jitsi", "Jitsi", false, 15});
    app_.manage(std::make_shared<KnownAppsRegistry>(std::move(apps)));
    app_.manage<CallDetectionHooks>(hooks_);
  }

  void SetUp() override { app_.register_state(state_); }

  // Takes the session from idle to live and returns the generation that a link must name. In these
  // tests it is 1, as the expected log lines show.
  std::uint64_t go_live() {
    auto state = state_->session->lock_session();
    session::StartProvenance provenance;
    provenance.kind = session::kProvenanceCallDetection;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(session::begin_if_idle(*state, {}, provenance));
    session::GoLive live;
    live.meeting_id = "m1";
    // The same 15 as the custom app registered in the constructor.
    live.on_mic.push(15);
    live.tracking_handle = session::TrackingHandle{};
    return session::go_live(*state, live);
  }

  // Calls the command function directly, so the command name in the context does not select what
  // runs.
  CommandResult call(Json args) {
    CommandContext context("recording_set_link", std::move(args), "main", app_);
    return recording_set_link_command(context);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<CountingHooks> hooks_ = std::make_shared<CountingHooks>();
};

TEST_F(SetLinkCommand, AppliedLinkPublishesClearsTheMicPickAndWakesTheFollowers) {
  const auto generation = go_live();
  vorma::testing::LogCapture logs;
  auto answer = call(Json{{"generation", generation}, {"app", "jitsi"}});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, OrderedJson(true));
  EXPECT_TRUE(logs.contains("link gen=1 app=jitsi applied=yes"));
  // The order counts as well: the pick is cleared before the follower is poked, and the wake comes
  // last.
  EXPECT_EQ(hooks_->events,
            (std::vector<std::string>{"clear_link_slot", "poke_mic_follow", "wake"}));

  ASSERT_EQ(shell_.emitted().size(), 1u);
  const auto emitted = shell_.emitted()[0];
  EXPECT_EQ(emitted.event, "recording:outlook");
  EXPECT_EQ(
      emitted.payload["live"]["link"].dump(),
      R"({"kind":"app","app":{"key":"jitsi","name":"Jitsi","browser":false},"leaving":"no"})");
  EXPECT_EQ(emitted.payload["live"]["mic"]["state"], "auto");
  EXPECT_EQ(emitted.payload["live"]["holdSecs"], 10);
  // `choice` reads 2 after `go_live`, 1 once an app is linked and 0 once the link is to none.
  EXPECT_EQ(state_->session->lock_session()->call.choice, 1);
}

TEST_F(SetLinkCommand, MissingAndNullAppBothLinkToNone) {
  const auto generation = go_live();
  for (const Json& args :
       {Json{{"generation", generation}}, Json{{"generation", generation}, {"app", nullptr}}}) {
    // The first pass leaves 0 behind. Going back to 2 makes the second pass prove that it sets the
    // value itself.
    state_->session->lock_session()->call.choice = 2;
    // A fresh capture for each pass, so the line logged by the first cannot satisfy the second.
    vorma::testing::LogCapture logs;
    auto answer = call(args);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, OrderedJson(true)) << args.dump();
    EXPECT_TRUE(logs.contains("link gen=1 app=none applied=yes")) << args.dump();
    EXPECT_EQ(state_->session->lock_session()->call.choice, 0) << args.dump();
  }
}

TEST_F(SetLinkCommand, UnknownAppIsRefusedWithAWarningEvenForTheLiveGeneration) {
  const auto generation = go_live();
  vorma::testing::LogCapture logs;
  // This is the display name; the key is "jitsi", so the lookup has to tell upper from lower case.
  auto answer = call(Json{{"generation", generation}, {"app", "Jitsi"}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, OrderedJson(false));
  EXPECT_TRUE(logs.contains("link gen=1 app=Jitsi applied=no unknown"));
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(hooks_->events.empty());
  // Still the value from `go_live`, so the refusal left the link alone.
  EXPECT_EQ(state_->session->lock_session()->call.choice, 2);
}

TEST_F(SetLinkCommand, StaleGenerationOrNothingLiveAnswersFalse) {
  vorma::testing::LogCapture logs;
  auto idle = call(Json{{"generation", 0}, {"app", "zoom"}});
  ASSERT_TRUE(idle);
  EXPECT_EQ(*idle, OrderedJson(false));
  EXPECT_TRUE(logs.contains("link gen=0 app=zoom applied=no"));

  const auto generation = go_live();
  // One below the live generation, so a recording is live but the request names another one.
  auto stale = call(Json{{"generation", generation - 1}, {"app", "zoom"}});
  ASSERT_TRUE(stale);
  EXPECT_EQ(*stale, OrderedJson(false));
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_TRUE(hooks_->events.empty());
  // A refused link must not count as a new revision of the outlook.
  EXPECT_EQ(state_->session->lock_session()->outlook_revision, 0u);
}

TEST_F(SetLinkCommand, ArgumentErrorsRejectTheCall) {
  go_live();
  // In turn: no generation, a negative one for an unsigned argument, and a number where the app
  // key should be text. The last names the live generation, so only the key's type can be the
  // cause.
  EXPECT_FALSE(call(Json::object()));
  EXPECT_FALSE(call(Json{{"generation", -1}}));
  EXPECT_FALSE(call(Json{{"generation", 1}, {"app", 4}}));
  EXPECT_EQ(state_->session->lock_session()->outlook_revision, 0u);
}

// No state is registered on this handle. The arguments are valid, so the refusal comes from the
// missing state alone.
TEST(SetLinkCommandWithoutState, IsRejected) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  CommandContext context("recording_set_link", Json{{"generation", 1}}, "main", app);
  EXPECT_FALSE(recording_set_link_command(context));
}

// ---- recording_cancel_pending ----------------------------------------------

class CancelPendingTest : public database::testing::LibraryTest {
protected:
  void SetUp() override {
    LibraryTest::SetUp();
    state->db = pool_;
    state->session = std::make_shared<session::SessionRegistry>();
    app.register_state(state);
  }
  void add_meeting(std::string_view id, std::string_view meeting_state) {
    exec(fmt::format("INSERT INTO meeting (id, startedAt, state) VALUES ('{}', 10, '{}')", id,
                     meeting_state));
  }
  // On an error the text "refused" is returned, so the caller's comparison with null fails too and
  // the missing answer is never read.
  Json cancel() {
    CommandContext call("recording_cancel_pending", Json::object(), "main", app);
    auto answer = recording_cancel_pending_command(call);
    EXPECT_TRUE(answer);
    return answer ? Json(*answer) : Json("refused");
  }
  session::PendingSlot& slot() { return state->session->pending(); }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
};

constexpr std::string_view kStarting = "3f1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr std::string_view kEnded = "4a1c2a10-1b2c-4d5e-8f90-a1b2c3d4e5f6";

TEST_F(CancelPendingTest, TakesTheParkedStartAndReapsItsStartingMeeting) {
  // The row and the parked request share one id, which is how the test sees that cancelling
  // removes the meeting as well.
  add_meeting(kStarting, "starting");
  session::StartRequest request;
  request.meeting_id = std::string(kStarting);
  ASSERT_TRUE(slot().set_pending_start(session::PendingRecording{request, {}}));

  vorma::testing::LogCapture logs;
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_FALSE(slot().has_pending_start());
  EXPECT_EQ(rows("SELECT count(*) FROM meeting"), "0");
  EXPECT_TRUE(logs.contains(fmt::format("Cancelling parked start; meeting {}", kStarting)));

  // Emptied so that the next check covers the second cancel only, which must log nothing.
  logs.clear();
  EXPECT_EQ(cancel(), nullptr); // nothing parked any more
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CancelPendingTest, AResumeKeepsItsMeetingAndAKeepArmedResumeStays) {
  add_meeting(kEnded, "ended");
  ASSERT_TRUE(slot().set_pending_start(
      session::PendingResume{std::string(kEnded), std::nullopt, /*keep_armed=*/true}));
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_TRUE(slot().has_pending_start()); // the restart recovery is not the user's to cancel

  // The cancel left this resume parked, so the test takes it out itself before parking one that
  // may be cancelled.
  ASSERT_TRUE(slot().take_pending_start());
  ASSERT_TRUE(slot().set_pending_start(
      session::PendingResume{std::string(kEnded), std::nullopt, /*keep_armed=*/false}));
  EXPECT_EQ(cancel(), nullptr);
  EXPECT_FALSE(slot().has_pending_start());
  // The one row is still there and still ended: cancelling a resume frees the slot without
  // touching the meeting.
  EXPECT_EQ(rows("SELECT state FROM meeting"), "ended");
}

} // namespace
} // namespace vorma::app::recording
