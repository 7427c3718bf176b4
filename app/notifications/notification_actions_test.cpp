/*
 * Clicks notification cards on a test rig and compares what the application did with an expected
 * list of effects. Each test puts a card and an action id through `apply_notification_click`, then
 * reads the effects, written as short strings in the order they happened; log lines are checked
 * where a refusal or fallback leaves little other trace. Tests on `NotificationClicks` start with
 * the application state registered, while those that need several worlds, or one without state,
 * build their own `ClickWorld`. `JoinClicks` varies the link, the recording slot and the opt-out
 * around a single button. The last tests cover the slot check, opening an address, the change log
 * address and the stored meeting title.
 */
#include "app/notifications/notification_actions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/database/testing/library_fixture.h"
#include "app/notifications/product_links.h"
#include "app/notifications/testing/click_rig.h"
#include "app/recording/shared_mic_users.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::notifications {
namespace {

using Effects = std::vector<std::string>;
using testing::ClickRig;
using testing::ClickWorld;

// A start request for the meeting, as the recording control stages one.
session::StartRequest start_of(std::string meeting_id) {
  session::StartRequest request;
  request.meeting_id = std::move(meeting_id);
  return request;
}

// Only the meeting id is set. A case that depends on a session generation, a link or an app name
// has to add it, which is how the "no generation" cases below are made.
NotificationData about(std::string meeting_id) {
  NotificationData data;
  data.meeting_id = std::move(meeting_id);
  return data;
}

// State is registered before each test body runs. A test of behaviour before the state exists
// therefore can't use this fixture and builds a bare `ClickWorld` instead.
class NotificationClicks : public ClickRig {
protected:
  void SetUp() override { register_state(); }
};

// Every kind and action id against the effect the click has, with the
// recording slot free and the neighbours' default answers.
TEST_F(NotificationClicks, EachKindAndActionHasItsEffect) {
  const std::string changelog = "open_url " + changelog_url();
  NotificationData call = about("m1");
  call.app_name = "Zoom";
  call.app_key = "zoom";
  // Has neither a meeting id nor an app key, so "start" is expected to ask for `Auto` instead of
  // `Prompted m1`, and the key shows as "-".
  NotificationData call_unbound;
  call_unbound.app_name = "Zoom";
  NotificationData quiet = about("m1");
  quiet.session_generation = 7;
  NotificationData discardable = quiet;
  // Copied from `quiet`, so it carries generation 7 as well as the resume context. The "resume, no
  // context" case clicks with `quiet` itself and shows that the generation alone is not enough to
  // resume.
  NotificationData stopped = quiet;
  stopped.resume_context = ResumeContext{};
  NotificationData started = about("m1");
  // The first part, "evt", is what the unlink effect reports as `event=evt`.
  started.calendar_event_key = calendar::CalendarEventKey{"evt", "google", "c1", "cal"};

  struct Case {
    const char* name;
    NotificationKind kind;
    std::optional<std::string> action;
    NotificationData data;
    Effects effects;
  };
  using K = NotificationKind;
  // Missing data doesn't lead to one common result. Unlink, undo, stop and resume do nothing
  // without what they need, while discard without a generation and retry without a meeting id
  // bring up the main window. On a meeting card an unknown or empty action id counts as a click on
  // the body, so "joinx" navigates to m1 just as no action does.
  const std::vector<Case> cases = {
      {"meeting record",
       K::MeetingStarting,
       "record",
       about("m1"),
       {"start_for_meeting m1 origin=User"}},
      {"meeting record, no id",
       K::MeetingStarting,
       "record",
       {},
       {"start_for_meeting - origin=User"}},
      {"meeting body",
       K::MeetingStarting,
       std::nullopt,
       about("m1"),
       {"main window shown", "meeting:navigate \"m1\""}},
      {"meeting body, no id", K::MeetingStarting, std::nullopt, {}, {"main window shown"}},
      {"meeting, unknown action",
       K::MeetingStarting,
       "joinx",
       about("m1"),
       {"main window shown", "meeting:navigate \"m1\""}},
      {"meeting, empty action",
       K::MeetingStarting,
       "",
       about("m1"),
       {"main window shown", "meeting:navigate \"m1\""}},
      {"call start",
       K::CallInProgress,
       "start",
       call,
       {"manual_start Prompted m1 app=Zoom key=zoom origin=OfferedCall"}},
      {"call start, no meeting",
       K::CallInProgress,
       "start",
       call_unbound,
       {"manual_start Auto app=Zoom key=- origin=OfferedCall"}},
      {"call record_adhoc",
       K::CallInProgress,
       "record_adhoc",
       call,
       {"manual_start Fresh app=Zoom key=zoom origin=OfferedCall"}},
      {"call choose",
       K::CallInProgress,
       "choose",
       call,
       {"main window shown", "record:choose null"}},
      {"call body", K::CallInProgress, std::nullopt, call, {"main window shown"}},
      {"started unlink", K::RecordingStarted, "unlink", started, {"unlink m1 event=evt"}},
      {"started unlink, no id", K::RecordingStarted, "unlink", {}, {}},
      {"started body", K::RecordingStarted, std::nullopt, started, {"main window shown"}},
      {"unlinked undo", K::RecordingUnlinked, "undo", about("m1"), {"undo m1"}},
      {"unlinked undo, no id", K::RecordingUnlinked, "undo", {}, {}},
      {"unlinked body", K::RecordingUnlinked, std::nullopt, about("m1"), {"main window shown"}},
      {"quiet stop", K::RecordingQuiet, "stop", quiet, {"stop_session 7"}},
      {"quiet stop, no generation", K::RecordingQuiet, "stop", about("m1"), {}},
      {"quiet body", K::RecordingQuiet, std::nullopt, quiet, {"main window shown"}},
      {"discard",
       K::RecordingDiscardable,
       "discard",
       discardable,
       {"discard_prompt m1 gen 7 keep=false"}},
      {"discard, no generation",
       K::RecordingDiscardable,
       "discard",
       about("m1"),
       {"main window shown"}},
      {"discardable body",
       K::RecordingDiscardable,
       std::nullopt,
       discardable,
       {"main window shown"}},
      {"resume", K::RecordingAutoStopped, "resume", stopped, {"resume m1 gen 7"}},
      {"resume, no context", K::RecordingAutoStopped, "resume", quiet, {}},
      {"auto-stopped body", K::RecordingAutoStopped, std::nullopt, stopped, {}},
      {"summary retry", K::SummaryFailed, "retry", about("m1"), {"queue_summary m1"}},
      {"summary retry, no id", K::SummaryFailed, "retry", {}, {"main window shown"}},
      {"summary body", K::SummaryFailed, std::nullopt, about("m1"), {"main window shown"}},
      {"update restart", K::UpdateAvailable, "restart", {}, {"restart"}},
      {"update changelog", K::UpdateAvailable, "changelog", {}, {changelog}},
      {"update body", K::UpdateAvailable, std::nullopt, {}, {}},
      {"installed changelog", K::UpdateInstalled, "changelog", {}, {changelog}},
      {"installed restart is no action of it", K::UpdateInstalled, "restart", {}, {}},
      {"installed body", K::UpdateInstalled, std::nullopt, {}, {}},
      {"proposal body",
       K::AgentProposal,
       std::nullopt,
       {},
       {"presence_show focus=false", "settings:changed"}},
      {"proposal action",
       K::AgentProposal,
       "open",
       {},
       {"presence_show focus=false", "settings:changed"}},
      {"left keep", K::AgentLeft, "keep", {}, {"settings:changed"}},
      {"left body", K::AgentLeft, std::nullopt, {}, {}},
      {"kept body", K::RecordingKept, std::nullopt, about("m1"), {"main window shown"}},
      {"disclosure body", K::RecordingDisclosure, "ok", about("m1"), {"main window shown"}},
      {"test card body", K::NotificationTest, std::nullopt, {}, {"main window shown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case keeps the effects and the session state of one row out of the
    // next.
    ClickWorld rig;
    rig.register_state();
    // The click has to go to `rig.app`. The fixture's own `app` is also in scope, but it belongs
    // to another world than the one whose effects are compared.
    apply_notification_click(rig.app, card(c.kind, c.data), c.action);
    // The whole list is compared, so an extra effect, a missing one or a changed order fails the
    // case.
    EXPECT_EQ(rig.effects(), c.effects);
  }
}

// A click on the proposal's body is enough to enable the assistant window; keeping it on screen
// takes the "keep" button of the other card.
TEST_F(NotificationClicks, AssistantCardsTurnTheirSwitchesOn) {
  apply_notification_click(app, card(NotificationKind::AgentProposal), std::nullopt);
  apply_notification_click(app, card(NotificationKind::AgentLeft), "keep");
  (void)effects();
  // Read only after the effects have been collected, because a click may return before the work it
  // started is done.
  EXPECT_TRUE(state->settings->snapshot()->agent_window_enabled);
  EXPECT_TRUE(state->settings->snapshot()->agent_window_keep_on_screen);
}

TEST_F(NotificationClicks, RecordAdhocForgetsTheCallsPairingWithTheMeeting) {
  // Two pairings are set up, app bit 1 with m1 and app bit 2 with m2, so the test can tell
  // forgetting one meeting's pairing from clearing them all. The apps are claimed first and
  // settled afterwards.
  auto users = recording::shared_mic_users(app);
  (void)users->claim_prompt_apps(session::app_bit(1) | session::app_bit(2));
  users->settle_prompt(session::app_bit(1), true, "m1");
  users->settle_prompt(session::app_bit(2), true, "m2");
  // The card names no app, so the meeting id is all it offers for finding the pairing to forget.
  NotificationData data = about("m1");

  apply_notification_click(app, card(NotificationKind::CallInProgress, data), "start");
  (void)effects();
  EXPECT_EQ(users->prompts().size(), 2u) << "a start bound to the meeting keeps the pairing";

  apply_notification_click(app, card(NotificationKind::CallInProgress, data), "record_adhoc");
  (void)effects();
  // Recording separately from m1 drops the pairing of app bit 1. The pairing of app bit 2 with m2
  // has to survive.
  EXPECT_EQ(users->prompts(),
            (std::vector<std::pair<session::AppSet, std::string>>{{session::app_bit(2), "m2"}}));
}

TEST_F(NotificationClicks, CallAcceptanceLogsItsIntent) {
  // Set up before the clicks so that it is in place when their lines are logged.
  vorma::testing::LogCapture logs;
  NotificationData data = about("m1");
  data.app_name = "Zoom";
  apply_notification_click(app, card(NotificationKind::CallInProgress, data), "start");
  // An empty card still starts a fresh recording. With no app name, the log line says `None` where
  // the first click has a quoted name.
  apply_notification_click(app, card(NotificationKind::CallInProgress, {}), "record_adhoc");
  (void)effects();
  EXPECT_TRUE(logs.contains(
      "Notification: call-in-progress accepted, intent PromptedCandidate(\"m1\"), app \"Zoom\""));
  EXPECT_TRUE(logs.contains("Notification: call-in-progress accepted, intent Fresh, app None"));
}

// The join: whether it records, and which link it opens.
class JoinClicks : public NotificationClicks {
protected:
  // Returns the effects in order, so the expected lists also fix that the recording is asked for
  // before the link is opened.
  Effects join(NotificationData data) {
    apply_notification_click(app, card(NotificationKind::MeetingStarting, std::move(data)), "join");
    return effects();
  }
  // The card's own link ends in "raw" and the one the tests give the meeting ends in "live", so
  // the opened address tells which source was used.
  static NotificationData joinable() {
    NotificationData data = about("m1");
    data.join_url = "https://meet.example/raw";
    return data;
  }
  // As a member it exists before `SetUp` and the test body, so it covers the whole click.
  vorma::testing::LogCapture logs;
};

TEST_F(JoinClicks, RecordsAndOpensTheLinkTheMeetingHasNow) {
  // Both links are available here and the meeting's current one wins over the card's. The start
  // carries the origin `OfferedReminder`, unlike the "record" button, whose start is marked
  // `User`.
  neighbours->join_link_ = std::optional<std::string>("https://meet.example/live");
  EXPECT_EQ(join(joinable()), (Effects{"start_for_meeting m1 origin=OfferedReminder",
                                       "open_url https://meet.example/live"}));
}

TEST_F(JoinClicks, MidSessionOpensTheLinkOnly) {
  neighbours->join_link_ = std::optional<std::string>("https://meet.example/live");
  (void)go_live("other");
  // The live recording of another meeting holds the slot, so no start is asked for, yet the link
  // is still the meeting's current one.
  EXPECT_EQ(join(joinable()), (Effects{"open_url https://meet.example/live"}));
  EXPECT_TRUE(
      logs.contains("Notification: join clicked mid-session, opening URL only import=false"));
}

TEST_F(JoinClicks, AnImportThatBlocksIsReportedAndTheLinkStillOpens) {
  (void)state->session->pending().set_pending_start(session::PendingResume{"other", {}, false});
  // Together with the parked start above, this turns the request into a refusal that is announced
  // with `import:blocked-record`. The log line then ends in `import=true`, where an ordinary
  // recording in the way gives `import=false`.
  neighbours->import_blocks_ = true;
  EXPECT_EQ(join(joinable()),
            (Effects{"import:blocked-record null", "open_url https://meet.example/raw"}));
  EXPECT_TRUE(logs.contains("Recording asked for: refused import=yes"));
  EXPECT_TRUE(
      logs.contains("Notification: join clicked mid-session, opening URL only import=true"));
}

TEST_F(JoinClicks, AnOptedOutMeetingIsNotRecorded) {
  // The slot is free here, so the opt-out alone holds back the recording. It doesn't hold back the
  // link.
  neighbours->opted_out_ = true;
  EXPECT_EQ(join(joinable()), (Effects{"open_url https://meet.example/raw"}));
  EXPECT_TRUE(logs.contains("Notification: join clicked on an opted-out meeting"));
}

TEST_F(JoinClicks, TheCardsLinkIsTheFallback) {
  // A failed lookup is handled like a meeting without a link: the error is logged, then the card's
  // link is used. Both log lines are expected.
  neighbours->join_link_ = fail("database is locked");
  EXPECT_EQ(join(joinable()), (Effects{"start_for_meeting m1 origin=OfferedReminder",
                                       "open_url https://meet.example/raw"}));
  EXPECT_TRUE(
      logs.contains("Notification join: failed to resolve the link for m1: database is locked"));
  EXPECT_TRUE(logs.contains("Notification join: no live link for m1, falling back to raw URL"));
}

TEST_F(JoinClicks, WithNoLinkAnywhereNothingIsOpened) {
  // Having no link doesn't stop the recording. The fallback is logged first as a missing live
  // link, then as a missing card link.
  EXPECT_EQ(join(about("m1")), (Effects{"start_for_meeting m1 origin=OfferedReminder"}));
  EXPECT_TRUE(logs.contains("Notification join: no live link for m1, falling back to raw URL"));
  EXPECT_TRUE(logs.contains("Notification: meeting.starting join action fired without join_url"));
}

TEST_F(JoinClicks, WithoutAMeetingIdItRecordsUnboundAndOpensNothing) {
  NotificationData data;
  // The card has a link, yet nothing is opened, because the click carries no meeting id. The
  // recording still starts, bound to no meeting, which the effect shows as "-".
  data.join_url = "https://meet.example/raw";
  EXPECT_EQ(join(data), (Effects{"start_for_meeting - origin=OfferedReminder"}));
  EXPECT_TRUE(logs.contains("Notification join: missing meeting_id on meeting.starting join"));
  EXPECT_TRUE(logs.contains("Notification: meeting.starting join action fired without join_url"));
}

TEST_F(JoinClicks, OnlyWebAddressesAreOpened) {
  // The refused address is the meeting's current link. The card's https link is not tried in its
  // place, so the start is the only effect.
  neighbours->join_link_ = std::optional<std::string>("file:///etc/passwd");
  EXPECT_EQ(join(joinable()), (Effects{"start_for_meeting m1 origin=OfferedReminder"}));
  EXPECT_TRUE(logs.contains("Failed to open URL file:///etc/passwd: not an http or https address"));
}

// With the slot taken, "record" falls back to what a click on the body does, so the user still
// gets to the meeting. It opens no link, unlike "join".
TEST_F(NotificationClicks, RecordOnACardThatCannotStartShowsTheMeeting) {
  vorma::testing::LogCapture logs;
  (void)go_live("other");
  apply_notification_click(app, card(NotificationKind::MeetingStarting, about("m1")), "record");
  EXPECT_EQ(effects(), (Effects{"main window shown", "meeting:navigate \"m1\""}));
  EXPECT_TRUE(logs.contains("Notification: record clicked on a card that can't start"));
}

TEST_F(NotificationClicks, RecordOnAnOptedOutMeetingShowsTheMeeting) {
  // Gives the same result as a taken slot, although nothing is recording.
  neighbours->opted_out_ = true;
  apply_notification_click(app, card(NotificationKind::MeetingStarting, about("m1")), "record");
  EXPECT_EQ(effects(), (Effects{"main window shown", "meeting:navigate \"m1\""}));
}

TEST_F(NotificationClicks, QuietStopWithoutAGenerationIsLogged) {
  vorma::testing::LogCapture logs;
  apply_notification_click(app, card(NotificationKind::RecordingQuiet, about("m1")), "stop");
  // The main window stays hidden too, so the log line is the only trace of the click.
  EXPECT_EQ(effects(), Effects{});
  EXPECT_TRUE(logs.contains("Notification: recording-quiet stop with no session generation"));
}

// Early in start-up there is no state: what needs it does nothing, the main
// window still comes up.
TEST(NotificationClicksBeforeState, OnlyShowingTheMainWindowWorks) {
  // `register_state` is deliberately not called. The rig still owns a state object, which the last
  // check reads directly, but the application has none to act on.
  ClickWorld rig;
  NotificationData quiet = about("m1");
  quiet.session_generation = 3;
  NotificationData stopped = quiet;
  stopped.resume_context = ResumeContext{};
  apply_notification_click(rig.app, ClickWorld::card(NotificationKind::RecordingQuiet, quiet),
                           "stop");
  apply_notification_click(rig.app, ClickWorld::card(NotificationKind::RecordingStarted, quiet),
                           "decline");
  apply_notification_click(
      rig.app, ClickWorld::card(NotificationKind::RecordingAutoStopped, stopped), "resume");
  apply_notification_click(rig.app, ClickWorld::card(NotificationKind::SummaryFailed, quiet),
                           "retry");
  apply_notification_click(rig.app, ClickWorld::card(NotificationKind::AgentProposal), "yes");
  // Covers the five clicks above together: none of them may fall back to showing the main window.
  EXPECT_EQ(rig.effects(), Effects{});
  apply_notification_click(rig.app, ClickWorld::card(NotificationKind::RecordingKept),
                           std::nullopt);
  EXPECT_EQ(rig.effects(), Effects{"main window shown"});
  // The proposal click above must not have reached the settings.
  EXPECT_FALSE(rig.state->settings->snapshot()->agent_window_enabled);
}

TEST_F(NotificationClicks, TheRecordingSlotCountsLiveStartingAndParkedRecordings) {
  struct Case {
    const char* name;
    // Brings the world into the state the case is named after; it runs once the state is
    // registered.
    std::function<void(ClickWorld&)> arrange;
    bool taken;
  };
  const std::vector<Case> cases = {
      {"idle", [](ClickWorld&) {}, false},
      {"live", [](ClickWorld& r) { (void)r.go_live("m1"); }, true},
      {"starting",
       [](ClickWorld& r) {
         (void)session::begin_session_if_idle(*r.state->session, start_of("m1"), {});
       },
       true},
      {"parked",
       [](ClickWorld& r) {
         (void)r.state->session->pending().set_pending_start(
             session::PendingResume{"m1", {}, false});
       },
       true},
      {"only the import batch's current file",
       [](ClickWorld& r) {
         (void)r.go_live("import");
         // Marks the live recording as the import batch's own file. It is then the only occupant
         // and doesn't count, so the slot reads as free.
         r.neighbours->batch_on_meeting_ = true;
       },
       false},
      {"the import batch's file and a parked start",
       [](ClickWorld& r) {
         (void)r.go_live("import");
         // The batch's file is discounted as before, but the parked start for m1 is a second
         // occupant, so the slot is taken.
         r.neighbours->batch_on_meeting_ = true;
         (void)r.state->session->pending().set_pending_start(
             session::PendingResume{"m1", {}, false});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClickWorld rig;
    // Has to come before `register_state`, as it checks the answer given while there is no state.
    EXPECT_FALSE(recording_slot_taken(rig.app)) << "no state yet";
    rig.register_state();
    c.arrange(rig);
    EXPECT_EQ(recording_slot_taken(rig.app), c.taken);
  }
}

TEST_F(NotificationClicks, AFailedOpenIsLogged) {
  vorma::testing::LogCapture logs;
  // The https address passes the check on the scheme, so the failure logged here is the desktop
  // handler's own.
  opener->fail_with("no handler");
  open_url_logged(app, "https://vorma.example/x");
  EXPECT_TRUE(logs.contains("Failed to open URL https://vorma.example/x: no handler"));
}

TEST(ProductLinks, TheChangeLogIsOnTheProductSite) {
  const std::string url = changelog_url();
  // `open_url_logged` hands over only http and https addresses, so any other scheme would leave
  // the changelog buttons without effect.
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/changelog")) << url;
  // An address ending in "//changelog" would pass the check above as well, so a doubled slash
  // needs its own.
  EXPECT_FALSE(url.ends_with("//changelog")) << url;
}

class CardMeetingTitle : public database::testing::LibraryTest {};

TEST_F(CardMeetingTitle, ReadsTheStoredTitle) {
  // One meeting has a title and one has NULL. A NULL title and an unknown id must both come back
  // as nothing, not as an empty string.
  exec("INSERT INTO meeting (id, title, startedAt) VALUES ('m1', 'Standup', 1), ('m2', NULL, 1)");
  EXPECT_EQ(card_meeting_title(pool(), "m1"), "Standup");
  EXPECT_EQ(card_meeting_title(pool(), "m2"), std::nullopt);
  EXPECT_EQ(card_meeting_title(pool(), "gone"), std::nullopt);
}

} // namespace
} // namespace vorma::app::notifications
