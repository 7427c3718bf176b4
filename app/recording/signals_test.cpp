/*
 * Tests the path from session state to notification card with a fake service that records what it
 * is given. The main fixture registers a real session registry and the fake on one application
 * handle; a test makes a recording live or parks a start, prepares a signal, runs it directly and
 * inspects the recorded card. One test sends the signal through the runtime instead and waits on a
 * future. The quiet-card tests follow the same pattern and also look at the mark left in the
 * session. The last fixture skips the fake and uses the base service's own link read over a real
 * library.
 */
#include "app/recording/signals.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/session/session.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::recording {
namespace {

using session::app_bit;
using session::CallLinkApp;
using session::CallLinkNone;

// Records every call with its arguments; answers as configured.
class FakeServices final : public SignalServices {
public:
  // Cards and flags are pushed together, so the same index in both vectors belongs to one call.
  // The call is recorded even when the answer is configured to be "not shown".
  bool show_notification(const NotificationCard& card, bool recording) override {
    cards.push_back(card);
    recording_flags.push_back(recording);
    return show;
  }
  // Flattens the arguments into one string, with "-" for an absent title or app, so that a single
  // comparison covers the whole call.
  bool show_silence_nudge(const std::string& meeting_id, std::uint64_t generation,
                          const std::optional<std::string>& title,
                          const std::optional<std::string>& app) override {
    nudges.push_back(meeting_id + " gen=" + std::to_string(generation) +
                     " title=" + title.value_or("-") + " app=" + app.value_or("-"));
    return show;
  }
  std::optional<std::string> card_meeting_title(const std::string& id) override {
    title_reads.push_back(id);
    return title;
  }
  Result<std::optional<calendar::MeetingLinkState>>
  read_meeting_link_state(AppHandle&, const std::string& id) override {
    link_reads.push_back(id);
    return link;
  }

  bool show = true;
  std::optional<std::string> title;
  // By default the read succeeds and finds no link. A test assigns a binding or an error to take
  // the other paths.
  Result<std::optional<calendar::MeetingLinkState>> link =
      std::optional<calendar::MeetingLinkState>();
  std::vector<NotificationCard> cards;
  std::vector<bool> recording_flags;
  std::vector<std::string> nudges, title_reads, link_reads;
};

// Fills the four parts that make up an event key plus the schedule, enough for a live recording to
// be offered the unlink action.
calendar::MeetingLinkState linked_event() {
  calendar::CalendarBinding binding;
  binding.calendar_event_id = "ev1";
  binding.calendar_source = "google";
  binding.calendar_connection_id = "c1";
  binding.calendar_id = "cal";
  binding.scheduled_start_at = 100;
  binding.scheduled_end_at = 200;
  return {.binding = binding, .title = "Planning", .state = "recording"};
}

class Signals : public ::testing::Test {
protected:
  // The state and the services are declared after the handle but have their own initialisers, so
  // they already exist when this body registers them.
  Signals() : runtime_(1, 1), app_(shell_, runtime_) {
    state_->session = std::make_shared<session::SessionRegistry>();
    app_.register_state(state_);
    app_.manage<SignalServices>(services_);
  }

  // Takes an idle session through both steps, begin and then live, under one lock, and returns the
  // new generation. The meeting is "m1" each time. EXPECT is used because a fatal ASSERT cannot
  // appear in a function that returns a value.
  std::uint64_t go_live(session::CallLink link) {
    auto state = registry().lock_session();
    session::StartProvenance provenance;
    provenance.link = link;
    provenance.kind = session::kProvenanceCallDetection;
    EXPECT_TRUE(session::begin_if_idle(*state, {}, provenance));
    session::GoLive live;
    live.meeting_id = "m1";
    live.tracking_handle = session::TrackingHandle{};
    return session::go_live(*state, live);
  }

  session::SessionRegistry& registry() { return *state_->session; }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
};

TEST_F(Signals, ParkedStartWithDeclineCarriesThePendingGenerationOnly) {
  // Only a parked start exists and nothing is live, so the meeting id and the generation must both
  // come from the pending side.
  auto pending = registry().pending().set_pending_start(
      session::PendingRecording{session::StartRequest{0, {}, "p1", "manual"}, {}});
  ASSERT_TRUE(pending);
  // The link is bound on purpose. Without it, the missing unlink action below would prove nothing
  // about parked starts.
  services_->link = std::optional(linked_event());

  auto signal = prepare_recording_signal(app_, std::nullopt, /*offer_decline=*/true);
  ASSERT_TRUE(signal);
  EXPECT_TRUE(signal->from_pending);
  EXPECT_EQ(signal->meeting_id, "p1");
  EXPECT_FALSE(signal->app_name);
  run_recording_signal(app_, *signal);

  ASSERT_EQ(services_->cards.size(), 1u);
  const auto& card = services_->cards[0];
  EXPECT_EQ(card.kind, CardKind::RecordingStarted);
  EXPECT_EQ(card.generation, (GenerationRef{GenerationRef::Kind::Pending, *pending}));
  EXPECT_FALSE(card.calendar_event_key) << "a parked start offers no unlink";
  EXPECT_EQ(card.actions, (std::vector<CardAction>{{"decline", "Do not record this call"}}));
  EXPECT_EQ(to_json(card)["pendingGeneration"], *pending);
  // True although the recording is only parked, because the flag follows the presence of a meeting
  // id.
  EXPECT_EQ(services_->recording_flags, std::vector<bool>{true});
}

TEST_F(Signals, ManualStartOfALinkedMeetingOffersUnlinkOnly) {
  go_live(CallLinkNone{});
  services_->link = std::optional(linked_event());
  // Passing false for decline leaves the signal without a generation, so the card has neither a
  // generation key nor a decline action.
  auto signal = prepare_recording_signal(app_, std::nullopt, false);
  ASSERT_TRUE(signal);
  run_recording_signal(app_, *signal);

  ASSERT_EQ(services_->cards.size(), 1u);
  const auto& card = services_->cards[0];
  EXPECT_EQ(services_->link_reads, std::vector<std::string>{"m1"});
  EXPECT_FALSE(card.generation);
  EXPECT_EQ(card.actions, (std::vector<CardAction>{{"unlink", "Unlink event"}}));
  EXPECT_EQ(card.calendar_event_key, (calendar::CalendarEventKey{"ev1", "google", "c1", "cal"}));
  // Comparing the dumped text also fixes the order of the keys and shows that fields without a
  // value are left out. The whole-number times 100 and 200 are written as 100.0 and 200.0.
  EXPECT_EQ(to_json(card).dump(),
            R"({"meetingId":"m1","calendarEventKey":{"eventId":"ev1","source":"google",)"
            R"("connectionId":"c1","calendarId":"cal"},"scheduledStart":100.0,)"
            R"("scheduledEnd":200.0,"actions":[{"id":"unlink","label":"Unlink event"}]})");
}

TEST_F(Signals, DetectionStartNamesTheLinkedAppAndOffersDecline) {
  // App index 1 is Microsoft Teams, so the name must come from the session's link because the
  // caller gives none.
  const auto generation = go_live(CallLinkApp{1, true});
  auto signal = prepare_recording_signal(app_, std::nullopt, true);
  ASSERT_TRUE(signal);
  EXPECT_EQ(signal->app_name, "Microsoft Teams");
  EXPECT_EQ(signal->generation, (GenerationRef{GenerationRef::Kind::Session, generation}));

  auto given = prepare_recording_signal(app_, "Zoom", true);
  EXPECT_EQ(given->app_name, "Zoom") << "the caller's name wins";
}

TEST_F(Signals, AMeetingWithoutBindingReadsAsNoLink) {
  go_live(CallLinkNone{});
  // The read does return a state here, only without a binding. The card must treat it as it would
  // a missing link and show no schedule.
  services_->link =
      std::optional(calendar::MeetingLinkState{.title = "Planning", .state = "recording"});
  run_recording_signal(app_, *prepare_recording_signal(app_, std::nullopt, false));
  ASSERT_EQ(services_->cards.size(), 1u);
  const auto& card = services_->cards[0];
  EXPECT_FALSE(card.calendar_event_key);
  EXPECT_FALSE(card.scheduled_start);
  EXPECT_TRUE(card.actions.empty());
}

TEST_F(Signals, FailedLinkReadIsLoggedAndTheCardStillGoes) {
  go_live(CallLinkNone{});
  // The error's message must reappear in the log line checked below.
  services_->link = std::unexpected(Error{"disk gone"});
  // Must exist before the task body runs, or the warning would be logged before the capture
  // starts.
  vorma::testing::LogCapture logs;
  run_recording_signal(app_, *prepare_recording_signal(app_, std::nullopt, true));
  EXPECT_TRUE(logs.contains("recording_started: bind lookup failed: disk gone"));
  ASSERT_EQ(services_->cards.size(), 1u);
  // Decline survives the failed read because its generation comes from the session, not from the
  // library.
  EXPECT_EQ(services_->cards[0].actions,
            (std::vector<CardAction>{{"decline", "Do not record this call"}}));
}

TEST_F(Signals, NoMeetingMeansNoReadAndNoActions) {
  // Nothing is live and nothing is parked. A signal is still produced, since only a missing state
  // or session prevents that, but it has no meeting and no generation.
  auto signal = prepare_recording_signal(app_, std::nullopt, true);
  ASSERT_TRUE(signal);
  EXPECT_FALSE(signal->meeting_id);
  EXPECT_FALSE(signal->generation) << "nothing pending";
  run_recording_signal(app_, *signal);
  // Without a meeting id there is nothing to look up, so the service must not be asked.
  EXPECT_TRUE(services_->link_reads.empty());
  ASSERT_EQ(services_->cards.size(), 1u);
  EXPECT_TRUE(services_->cards[0].actions.empty());
  EXPECT_EQ(services_->recording_flags, std::vector<bool>{false});
}

// Tells the test when the spawned task handed its card on.
class SignalledServices final : public SignalServices {
public:
  bool show_notification(const NotificationCard& card, bool) override {
    // A promise accepts one value, and a second call would throw. One object therefore serves a
    // test that shows exactly one card.
    shown.set_value(card);
    return true;
  }
  std::promise<NotificationCard> shown;
};

TEST_F(Signals, SendRunsTheTaskOnTheRuntime) {
  go_live(CallLinkApp{0, true});
  auto services = std::make_shared<SignalledServices>();
  shell::testing::FakeShell shell;
  // A second handle shares the fixture's runtime and state but has its own services, so the card
  // goes to the promise and not to the recording fake. The link read is the base one and finds
  // nothing, as no library is open.
  AppHandle app(shell, runtime_);
  app.register_state(state_);
  app.manage<SignalServices>(services);
  // Taken before the signal is sent, so the test thread is done with the promise object when the
  // task sets it.
  auto card = services->shown.get_future();

  send_recording_signal(app, std::nullopt, true);
  // The limit turns a task that never runs into a failed test instead of a hang.
  ASSERT_EQ(card.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto shown = card.get();
  EXPECT_EQ(shown.app_name, "Zoom");
  EXPECT_EQ(shown.actions, (std::vector<CardAction>{{"decline", "Do not record this call"}}));
  // The task refers to the local handle, so the runtime is shut down while that handle and its
  // shell still exist.
  runtime_.shutdown();
}

// No state is registered, so each entry point must return early. The last two calls have no
// expectation: the test is that they come back without crashing.
TEST(SignalsWithoutState, EndSilently) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle app(shell, runtime);
  EXPECT_FALSE(prepare_recording_signal(app, "Zoom", true));
  send_recording_signal(app, "Zoom", true);
  quiet_nudge_task(app, "m1", 1, 0);
}

TEST(RecordingSignalApp, OnlyForAnAppLink) {
  CallAppCatalogue apps;
  // Index 15 is resolved through the catalogue's custom apps, while index 0 below needs no entry
  // there.
  apps.custom.push_back({"jitsi", "Jitsi Meet", false, 15});
  EXPECT_EQ(recording_signal_app(apps, CallLinkApp{15, false}), "Jitsi Meet");
  EXPECT_EQ(recording_signal_app(apps, CallLinkApp{0, true}), "Zoom");
  EXPECT_FALSE(recording_signal_app(apps, CallLinkNone{}));
  // A waiting link carries a set of apps but is not an app link, so it gives no name.
  EXPECT_FALSE(recording_signal_app(apps, session::CallLinkWaiting{app_bit(0), 0}));
}

TEST(QuietNudgeTarget, OnlyForTheUnlinkedLiveRecordingNotYetNudged) {
  struct Case {
    const char* name;
    void (*change)(session::SessionState&);
    bool target;
  };
  // Each row changes one field of an eligible state, so a wrong answer points at one condition.
  // The two choice rows show that only 0 blocks the card: choosing app 1 leaves the recording
  // eligible as long as it is not linked.
  const Case cases[] = {
      {"eligible", [](session::SessionState&) {}, true},
      {"other meeting", [](session::SessionState& s) { s.meeting_id = "m2"; }, false},
      {"nothing live", [](session::SessionState& s) { s.meeting_id.reset(); }, false},
      {"newer generation", [](session::SessionState& s) { ++s.generation; }, false},
      {"linked to an app",
       [](session::SessionState& s) {
         s.call.link = CallLinkApp{0, true};
       },
       false},
      {"user chose none", [](session::SessionState& s) { s.call.choice = 0; }, false},
      {"user chose an app", [](session::SessionState& s) { s.call.choice = 1; }, true},
      {"already nudged", [](session::SessionState& s) { s.call.quiet_nudged = true; }, false},
  };
  for (const auto& c : cases) {
    // Built anew for each row so that one change cannot leak into the next.
    session::SessionState state;
    state.meeting_id = "m1";
    state.generation = 4;
    c.change(state);
    EXPECT_EQ(quiet_nudge_target(state, "m1", 4).has_value(), c.target) << c.name;
  }
}

TEST_F(Signals, QuietCardIsShownOnceWithoutTheDefaultTitle) {
  const auto generation = go_live(CallLinkNone{});
  // This is the default title, so the card must get none, seen as "-" in the recorded call.
  services_->title = "New recording";
  // Apps 1 and 4 are both on the microphone, and the card names only app 1, Microsoft Teams.
  quiet_nudge_task(app_, "m1", generation, app_bit(4) | app_bit(1));
  EXPECT_EQ(services_->nudges, std::vector<std::string>{"m1 gen=1 title=- app=Microsoft Teams"});
  EXPECT_TRUE(registry().lock_session()->call.quiet_nudged);

  // Same meeting and generation as before, so only the mark in the session can stop this second
  // card.
  quiet_nudge_task(app_, "m1", generation, 0);
  EXPECT_EQ(services_->nudges.size(), 1u) << "at most once per recording";
}

TEST_F(Signals, SuppressedQuietCardLeavesTheRecordingUnmarked) {
  const auto generation = go_live(CallLinkNone{});
  // The fake still records the attempt but answers that nothing was shown, which must leave the
  // mark unset.
  services_->show = false;
  services_->title = "Standup";
  quiet_nudge_task(app_, "m1", generation, 0);
  EXPECT_EQ(services_->nudges, std::vector<std::string>{"m1 gen=1 title=Standup app=-"});
  EXPECT_FALSE(registry().lock_session()->call.quiet_nudged);
}

TEST_F(Signals, ChoosingNoneMeansNoQuietCard) {
  const auto generation = go_live(CallLinkNone{});
  // The temporary lock ends with this statement, before the task takes the same lock itself.
  registry().lock_session()->call.choice = 0;
  quiet_nudge_task(app_, "m1", generation, 0);
  EXPECT_TRUE(services_->nudges.empty());
}

// The services' own read, over a real library.
class SignalLinkRead : public database::testing::LibraryTest {
protected:
  SignalLinkRead() : runtime_(1, 1), app_(shell_, runtime_) {}
  void SetUp() override {
    // The base set-up must run first, because the pool it provides is handed to the state on the
    // next line.
    database::testing::LibraryTest::SetUp();
    state_->db = pool_;
    app_.register_state(state_);
  }

  shell::testing::FakeShell shell_;
  Runtime runtime_;
  AppHandle app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  // A plain base object, called directly and not registered: the read takes the handle as an
  // argument and finds the library through its state.
  SignalServices services_;
};

TEST_F(SignalLinkRead, GivesTheStoredLinkOfABoundMeeting) {
  // The meeting row below refers to connection c1, so the connection is inserted first.
  exec("INSERT INTO calendar_connection (id, providerKind, accountId, createdAt, updatedAt) "
       "VALUES ('c1', 'google', 'ann@example.com', 1, 1)");
  exec("INSERT INTO meeting (id, title, startedAt, state, calendarEventId, calendarSource, "
       "calendarConnectionId, calendarId, meetingUrl, recurringSeriesId, scheduledStartAt, "
       "scheduledEndAt) VALUES ('m1', NULL, 1, 'recording', 'ev1', 'google', 'c1', 'cal', "
       "'https://meet.example/x', 'series', 100, 200)");
  auto read = services_.read_meeting_link_state(app_, "m1");
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(*read);
  // The first star unwraps the result, the second the optional. Both were asserted above.
  const calendar::MeetingLinkState& link = **read;
  // The row was stored with a NULL title, which the read turns into the default one.
  EXPECT_EQ(link.title, "New recording");
  EXPECT_EQ(link.state, "recording");
  ASSERT_TRUE(link.binding);
  EXPECT_EQ(link.binding->calendar_event_id, "ev1");
  EXPECT_EQ(link.binding->calendar_source, "google");
  EXPECT_EQ(link.binding->calendar_connection_id, "c1");
  EXPECT_EQ(link.binding->calendar_id, "cal");
  EXPECT_EQ(link.binding->meeting_url, "https://meet.example/x");
  EXPECT_EQ(link.binding->recurring_series_id, "series");
  EXPECT_EQ(link.binding->scheduled_start_at, 100.0);
  EXPECT_EQ(link.binding->scheduled_end_at, 200.0);

  // The card offers the stored event for unlinking.
  RecordingSignal signal;
  // The pending flag keeps its default of false. A signal marked as pending would give no event
  // key here.
  signal.meeting_id = "m1";
  EXPECT_EQ(recording_started_card(signal, link).calendar_event_key,
            (calendar::CalendarEventKey{"ev1", "google", "c1", "cal"}));
}

TEST_F(SignalLinkRead, NothingForAnUnboundOrUnknownMeeting) {
  // The row names a calendar source but no event, and that alone does not make a binding.
  exec("INSERT INTO meeting (id, startedAt, state, calendarSource) VALUES ('m1', 1, 'recording', "
       "'google')");
  // A row without a binding and an id without a row must look the same: a successful read that
  // holds nothing.
  for (const char* id : {"m1", "nope"}) {
    auto read = services_.read_meeting_link_state(app_, id);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_FALSE(*read) << id;
  }
}

TEST_F(SignalLinkRead, NothingBeforeTheLibraryIsOpen) {
  // The handle shares this state object, so clearing the pool after registration is enough to act
  // as a library not yet open. The read must succeed with nothing rather than fail.
  state_->db = nullptr;
  auto read = services_.read_meeting_link_state(app_, "m1");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_FALSE(*read);
}

} // namespace
} // namespace vorma::app::recording
