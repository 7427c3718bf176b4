/*
 * Checks the Escape rules on their own, then runs whole dictation sessions against a rig whose
 * host records what it is asked to do, and last asks the application's own host to refuse a listen
 * request. A session test sets the host's configuration, schedules speech, commands or focus
 * changes with `at`, and then calls `run`, which returns when the session is over. The checks
 * afterwards read the recorded events, panel calls, sounds, sleeps, deliveries and rows.
 * Scheduling has to come before `run`, and the times depend on each other, because the Escape
 * windows count from an earlier press.
 */
#include "app/dictation/dictation_session.h"

#include <gtest/gtest.h>

#include "app/dictation/internal/app_session_host.h"
#include "app/dictation/internal/escape_machine.h"
#include "app/dictation/testing/session_rig.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using namespace std::chrono_literals;
using internal::EscapeMachine;
using testing::SessionRig;
using Action = EscapeMachine::Action;

// --- the Escape machine on its own

TEST(EscapeMachine, FollowsTheWordFloorAndItsWindows) {
  // An arbitrary instant away from the clock's zero; the presses below are offsets from it.
  const auto t0 = Clock::time_point{} + 100h;
  struct Case {
    const char* name;
    std::size_t words;
    std::vector<std::chrono::milliseconds> presses; // from t0
    std::vector<Action> expected;
  };
  // The boundaries are half-open. Four words discard and five pend; 299 ms after a press is still
  // ignored while 300 ms counts; 1999 ms resumes while 2000 ms discards. The 300 ms guard restarts
  // at a resume: after one at 500 ms, a press at 700 ms is 200 ms late and ignored, but one at 800
  // ms pends again.
  const std::vector<Case> cases = {
      {"four words discard at once", 4, {0ms}, {Action::DiscardNow}},
      {"five words start an undoable discard", 5, {0ms}, {Action::StartPending}},
      {"a second press within 300 ms is ignored",
       5,
       {0ms, 299ms},
       {Action::StartPending, Action::Ignore}},
      {"one at 300 ms resumes", 5, {0ms, 300ms}, {Action::StartPending, Action::Resume}},
      {"one just before 2 s resumes", 5, {0ms, 1999ms}, {Action::StartPending, Action::Resume}},
      {"one at 2 s discards", 5, {0ms, 2000ms}, {Action::StartPending, Action::DiscardPending}},
      {"a press within 300 ms of a resume is ignored",
       5,
       {0ms, 500ms, 700ms},
       {Action::StartPending, Action::Resume, Action::Ignore}},
      {"after 300 ms from a resume it pends again",
       5,
       {0ms, 500ms, 800ms},
       {Action::StartPending, Action::Resume, Action::StartPending}},
  };
  for (const auto& c : cases) {
    // The machine remembers earlier presses, so each case needs a fresh one.
    EscapeMachine machine;
    std::vector<Action> got;
    for (auto at : c.presses)
      got.push_back(machine.press(t0 + at, c.words));
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// Works through the clock sums. The discard pends from 1000 ms to 1600 ms, so at 1600 ms the
// active length is still 1000 ms, and at 3000 ms it is 3000 - 600 = 2400 ms.
TEST(EscapeMachine, PausedTimeIsLeftOutOfTheActiveLength) {
  const auto t0 = Clock::time_point{} + 100h;
  EscapeMachine machine;
  ASSERT_EQ(machine.press(t0 + 1000ms, 9), Action::StartPending);
  EXPECT_EQ(machine.active_duration(t0, t0 + 1600ms), 1000ms) << "the pending stretch";
  // 2999 ms is 1999 ms after the press, one short of the two second limit.
  EXPECT_FALSE(machine.expired(t0 + 2999ms));
  ASSERT_EQ(machine.press(t0 + 1600ms, 9), Action::Resume);
  EXPECT_EQ(machine.active_duration(t0, t0 + 3000ms), 2400ms);
  EXPECT_FALSE(machine.pending());

  // Pending from the very start and never resumed, so the whole 2000 ms is paused time and nothing
  // is left as active.
  EscapeMachine lapsing;
  ASSERT_EQ(lapsing.press(t0, 9), Action::StartPending);
  EXPECT_TRUE(lapsing.expired(t0 + 2000ms));
  EXPECT_EQ(lapsing.active_duration(t0, t0 + 2000ms), 0ms) << "never below zero";
}

// --- entry

TEST(DictationSessionEntry, AbandonsAStartThatIsNoLongerWanted) {
  // Each case changes the rig or the start request just before the run, standing for something
  // that happened between the request and the session's entry.
  struct Case {
    const char* name;
    std::function<void(SessionRig&, StartDictation&)> set_up;
  };
  const std::vector<Case> cases = {
      {"a recording starts meanwhile",
       [](SessionRig& r, StartDictation&) { r.host.recording_busy = true; }},
      {"the toggle already stopped",
       [](SessionRig& r, StartDictation&) { r.manager->active = false; }},
      {"the tapped meeting ended",
       [](SessionRig&, StartDictation& s) {
         // The sender dies when this lambda returns, so the session receives a tap whose channel
         // is already closed. That is how it learns that the meeting ended.
         auto [tx, rx] = channel::make_unbounded<std::vector<float>>();
         s.meeting_mic = engine::DictationHold{std::move(rx), nullptr};
       }},
  };
  for (const auto& c : cases) {
    vorma::testing::LogCapture logs;
    SessionRig rig;
    StartDictation start;
    c.set_up(rig, start);
    rig.run(std::move(start));
    EXPECT_TRUE(
        logs.contains("[dictation] start aborted on entry: meeting changed or already stopped"))
        << c.name;
    // An aborted start must leave no trace for the user: the checks come before the first event,
    // the panel and any sound or microphone call.
    EXPECT_TRUE(rig.host.shown().empty()) << c.name;
    EXPECT_TRUE(rig.host.panel.empty()) << c.name;
    EXPECT_TRUE(rig.host.audio.empty()) << c.name;
  }
}

TEST(DictationSessionEntry, AStaleModelVariantAbortsAndSwitchesDictationOff) {
  vorma::testing::LogCapture logs;
  SessionRig rig;
  // The log line below shows that the session holds variant v3, so selecting V2 is what makes it
  // stale.
  rig.host.config.asr_model_version = settings::AsrModelVersion::V2;
  rig.run();
  EXPECT_TRUE(
      logs.contains("[dictation] start aborted on entry — ASR variant v3 stale (selection v2)"));
  EXPECT_FALSE(rig.manager->active);
  EXPECT_TRUE(rig.host.shown().empty());
}

// Sets up both conditions that abort a start in the tests above. With no application state to read
// them from, the session starts all the same.
TEST(DictationSessionEntry, WithoutApplicationStateTheChecksAreSkipped) {
  SessionRig rig;
  rig.host.state = false;
  rig.host.recording_busy = true;
  rig.host.config.asr_model_version = settings::AsrModelVersion::V2;
  // Ends the session early; otherwise it would run on until the five second limit without samples.
  rig.at(20ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();
  EXPECT_EQ(rig.host.count_shown("started"), 1);
}

// The microphone's name in the message is taken from the quotes in the capture error. An error
// without a quoted name gives the general sentence, whatever else it says, while the log keeps the
// full error.
TEST(DictationSessionEntry, AMicrophoneThatWillNotStartShowsTheErrorAndEnds) {
  struct Case {
    std::string capture_error;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Failed to start microphone 'USB Mic': device busy",
       "error:Couldn't start USB Mic. Try reconnecting it, or choose another microphone in "
       "Settings."},
      {"Failed to start microphone: no such source", "error:Couldn't start your microphone."},
      {"No input device available", "error:Couldn't start your microphone."},
  };
  for (const auto& c : cases) {
    vorma::testing::LogCapture logs;
    SessionRig rig;
    rig.host.config.dictation_mute_output = true;
    rig.host.mic_error = c.capture_error;
    rig.run();
    EXPECT_TRUE(logs.contains("Dictation mic start failed: " + c.capture_error));
    EXPECT_EQ(rig.host.shown(), (std::vector<std::string>{"started", c.shown}));
    // Output is muted before the microphone opens, so a failed open has to undo it. There is no
    // chime, as that waits for an open microphone.
    EXPECT_EQ(rig.host.audio, (std::vector<std::string>{"mute", "open mic", "unmute"}));
    // The panel stays for five seconds so that the error can be read. The 2 is the generation of
    // this showing, the same number the events carry as their epoch.
    EXPECT_EQ(rig.host.panel, (std::vector<std::string>{"show 2", "hide 2 after 5000"}));
    EXPECT_FALSE(rig.manager->active);
  }
}

// --- listening

TEST(DictationSession, StopDeliversToTheFrontmostApplication) {
  vorma::testing::LogCapture logs;
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  // Speaking three words gives the text "w1 w2 w3", so the expected strings below follow from the
  // count.
  rig.at(20ms, [&] { rig.speak(3); });
  rig.at(200ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();

  ASSERT_EQ(rig.host.deliveries.size(), 1u);
  EXPECT_EQ(rig.host.deliveries[0].text, "w1 w2 w3");
  EXPECT_TRUE(rig.host.deliveries[0].paste);
  ASSERT_TRUE(rig.host.deliveries[0].target);
  EXPECT_EQ(rig.host.deliveries[0].target->app_id, "editor");
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0].text, "w1 w2 w3");
  EXPECT_EQ(rig.host.rows[0].word_count, 3);
  EXPECT_EQ(rig.host.rows[0].target_app, "editor");
  EXPECT_EQ(rig.host.prunes, 1);
  EXPECT_EQ(rig.host.count_shown("committed:w1 w2 w3|app|editor"), 1);
  EXPECT_EQ(rig.host.audio.at(1), "chime start") << "once the microphone is open";
  EXPECT_TRUE(logs.contains("[dictation] session started"));
  // Escape is armed only after the panel is shown and is given back when listening ends, so the
  // key is not held during delivery.
  EXPECT_EQ(rig.host.panel.front(), "show 2");
  EXPECT_EQ(rig.host.panel[1], "arm escape");
  EXPECT_EQ(rig.host.panel[2], "disarm escape");
  // No meeting is tapped, so no meeting's vocabulary is asked for.
  EXPECT_EQ(rig.host.vocabulary, (std::vector<std::string>{"(none)"}));
  EXPECT_EQ(rig.model_resets, 1);
  EXPECT_EQ(rig.host.clipboard_ends, 1);
}

TEST(DictationSession, StopWhileThisProgramIsInFrontLeavesTheTextOnTheClipboard) {
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  rig.at(20ms, [&] { rig.speak(2); });
  rig.at(200ms, [&] {
    // Focus changes in the same step as the stop, so the target has to be the one at the stop, not
    // the one at the start. With none, auto-paste has nowhere to go: the text is still delivered
    // and stored, but without a paste or a target name.
    rig.host.frontmost.reset();
    rig.command(std::make_unique<StopDictation>());
  });
  rig.run();
  ASSERT_EQ(rig.host.deliveries.size(), 1u);
  EXPECT_FALSE(rig.host.deliveries[0].paste);
  EXPECT_FALSE(rig.host.deliveries[0].target);
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0].target_app, std::nullopt);
  EXPECT_EQ(rig.host.count_shown("committed:w1 w2|clipboard|null"), 1);
}

// Four words are below the floor of five, so a single Escape ends the dictation with no chance to
// undo.
TEST(DictationSession, EscapeWithFewWordsDiscardsAndHoldsTheCancelledPanel) {
  SessionRig rig;
  rig.at(20ms, [&] { rig.speak(4); });
  rig.at(200ms, [&] { rig.command(std::make_unique<EscapeDictation>()); });
  rig.run();
  EXPECT_TRUE(rig.host.rows.empty());
  EXPECT_TRUE(rig.host.deliveries.empty());
  EXPECT_EQ(rig.host.count_shown("cancelled:final"), 1);
  EXPECT_FALSE(rig.manager->active);
  // the panel goes 750 ms after the cancelled event
  const auto discard_at = rig.host.elapsed().count();
  // The time is read after the run, so an equal time puts the hide at the very end, behind the
  // final 750 ms sleep.
  EXPECT_EQ(rig.host.panel.back(), "hide 2 at " + std::to_string(discard_at));
  EXPECT_EQ(rig.host.sleeps.back(), 750ms);
}

// With no words there is nothing to report as cancelled, so neither the event nor the 750 ms hold
// takes place.
TEST(DictationSession, EscapeWithNothingSaidHidesAtOnce) {
  SessionRig rig;
  rig.at(100ms, [&] { rig.command(std::make_unique<EscapeDictation>()); });
  rig.run();
  EXPECT_EQ(rig.host.count_shown("cancelled:final"), 0);
  EXPECT_NE(rig.host.sleeps.back(), 750ms);
  EXPECT_TRUE(rig.host.rows.empty());
}

// Escape at 200 ms pends, the press at 350 ms comes 150 ms later and is ignored, and the one at
// 900 ms resumes. The discard therefore pends for 700 ms, and both the audio and the time of that
// stretch must be missing from the stored row.
TEST(DictationSession, AResumedDiscardDropsItsAudioAndItsTime) {
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  rig.at(20ms, [&] { rig.speak(5); });
  rig.at(200ms, [&] { rig.command(std::make_unique<EscapeDictation>()); });
  // said while the discard pends: dropped
  rig.at(300ms, [&] { rig.source().blocks.push_back(testing::voice_block()); });
  rig.at(350ms, [&] { rig.command(std::make_unique<EscapeDictation>()); }); // within 300 ms
  rig.at(900ms, [&] { rig.command(std::make_unique<EscapeDictation>()); }); // resumes
  rig.at(1000ms, [&] { rig.speak(1); });
  rig.at(1500ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();

  EXPECT_EQ(rig.host.count_shown("cancelled:undoable"), 1);
  EXPECT_EQ(std::count(rig.host.audio.begin(), rig.host.audio.end(), "chime start"), 2)
      << "the resume chimes again";
  ASSERT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(rig.host.rows[0].text, "w1 w2 w3 w4 w5 w6");
  // listening ran from 0 to the stop; the 700 ms of the pending discard do not count
  const auto stop_at = rig.host.rows[0].duration_ms + 700;
  // Adding the 700 ms back to the stored length of roughly 800 ms must give the stop at 1500 ms.
  // The 30 ms of slack allow for the session noticing the stop a little after it was sent.
  EXPECT_GE(stop_at, 1500);
  EXPECT_LT(stop_at, 1530);
  // the first Escape flushed the utterance, and no partial was shown while paused
  EXPECT_GE(rig.seen.flushes, 1);
  // Five words and then one make six pushes; a seventh would mean that the block from the pause
  // had reached the model.
  EXPECT_EQ(rig.seen.pushes, 6);
}

// Whatever ends a pending discard other than a resume, the dictation is gone: no row, no delivery,
// no final cancelled event, and no hold, since the undoable notice has already been on show.
TEST(DictationSession, APendingDiscardEndsByStopExpiryOrALateSecondPress) {
  struct Case {
    const char* name;
    std::function<void(SessionRig&)> after_escape;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"a stop",
       [](SessionRig& r) { r.at(600ms, [&r] { r.command(std::make_unique<StopDictation>()); }); },
       nullptr},
      {"two seconds pass", [](SessionRig&) {}, "[dictation] pending discard expired — discarding"},
      {"a press at two seconds",
       [](SessionRig& r) {
         // Exactly two seconds after the Escape at 200 ms, the first instant at which a press no
         // longer resumes.
         r.at(2200ms, [&r] { r.command(std::make_unique<EscapeDictation>()); });
       },
       nullptr},
      {"the driver's channel closes",
       [](SessionRig& r) { r.at(600ms, [&r] { r.close_commands(); }); }, nullptr},
  };
  for (const auto& c : cases) {
    vorma::testing::LogCapture logs;
    SessionRig rig;
    // Six words, above the floor, so that the Escape pends instead of discarding at once.
    rig.at(20ms, [&] { rig.speak(6); });
    rig.at(200ms, [&] { rig.command(std::make_unique<EscapeDictation>()); });
    c.after_escape(rig);
    rig.run();
    EXPECT_TRUE(rig.host.rows.empty()) << c.name;
    EXPECT_TRUE(rig.host.deliveries.empty()) << c.name;
    EXPECT_EQ(rig.host.count_shown("cancelled:final"), 0) << c.name;
    EXPECT_NE(rig.host.sleeps.back(), 750ms) << c.name << ": hidden at once";
    // A `rfind` from position 0 tests for a prefix; the time itself differs from case to case.
    EXPECT_EQ(rig.host.panel.back().rfind("hide 2 at ", 0), 0u) << c.name;
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log)) << c.name;
    }
  }
}

// Auto-paste and clean-up are both switched on, so their absence below comes from the closed
// channel and not from the settings. The words are still stored, and the text is committed to the
// clipboard without a target.
TEST(DictationSession, AClosedDriverChannelStoresWithoutPasteChimeOrHold) {
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  rig.host.config.dictation_cleanup_enabled = true;
  rig.host.config.dictation_cleanup_profile_id = "local";
  rig.at(20ms, [&] { rig.speak(2); });
  rig.at(200ms, [&] { rig.close_commands(); });
  rig.run();
  ASSERT_EQ(rig.host.deliveries.size(), 1u);
  EXPECT_FALSE(rig.host.deliveries[0].paste);
  EXPECT_TRUE(rig.host.cleanups.empty());
  EXPECT_EQ(rig.host.rows.size(), 1u);
  EXPECT_EQ(std::count(rig.host.audio.begin(), rig.host.audio.end(), "chime stop"), 0);
  EXPECT_NE(rig.host.sleeps.back(), 750ms);
  EXPECT_EQ(rig.host.count_shown("committed:w1 w2|clipboard|null"), 1);
}

// No command is sent here. After the words at 20 ms the source falls silent, and the session must
// end by itself, yet deliver as a stop would, paste and target included.
TEST(DictationSession, FiveSilentSecondsFinishToTheCurrentTarget) {
  vorma::testing::LogCapture logs;
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  rig.at(20ms, [&] { rig.speak(2); });
  rig.run();
  EXPECT_TRUE(logs.contains("[dictation] no mic samples for 5s — device dropped; ending"));
  EXPECT_FALSE(rig.manager->active);
  ASSERT_EQ(rig.host.deliveries.size(), 1u);
  EXPECT_TRUE(rig.host.deliveries[0].paste);
  EXPECT_EQ(rig.host.rows.at(0).target_app, "editor");
}

TEST(DictationSession, CommandsWhileListening) {
  SessionRig rig;
  rig.host.config.dictation_auto_paste = true;
  // The test keeps the receiving end, so the refusal can be read after the run.
  auto [reply_tx, reply_rx] = channel::make_unbounded<ListenResult>();
  auto [stop_tx, stop_rx] = channel::make_unbounded<bool>();
  auto listen = std::make_unique<ListenCommand>();
  listen->reply = reply_tx;
  listen->stop = std::move(stop_rx);
  rig.at(20ms, [&] { rig.speak(2); });
  rig.at(50ms, [&] {
    // None of the three commands may end the session. The listen request is refused with a
    // message, the second start changes nothing, and the chosen destination overrides the
    // auto-paste setting for this dictation.
    rig.command(std::move(listen));
    rig.command(std::make_unique<StartDictation>());
    rig.command(std::make_unique<SetDictationDestination>(DictationDestination::Clipboard));
  });
  rig.at(200ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();
  EXPECT_EQ(rig.host.listen_refusals, 1);
  auto reply = reply_rx.try_recv();
  ASSERT_TRUE(reply);
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error().message, "vorma is dictating right now.");
  ASSERT_EQ(rig.host.deliveries.size(), 1u);
  EXPECT_FALSE(rig.host.deliveries[0].paste) << "the panel chose the clipboard";
}

// Three changes are expected: the move to the browser, the arrival of its icon, and the loss of
// focus, which keeps the browser as the target but marks it unfocused.
TEST(DictationSession, TheTargetIsFollowedAndItsIconAttached) {
  SessionRig rig;
  rig.at(150ms, [&] { rig.host.frontmost = testing::app_target("browser"); });
  rig.at(300ms, [&] { rig.host.icons["browser"] = "data:image/png;base64,AAAA"; });
  rig.at(450ms, [&] { rig.host.frontmost.reset(); });
  rig.at(600ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();
  std::vector<std::string> changes;
  // The description leaves the icon out, which is why the first two changes read the same; the
  // icon is collected separately, and the last one seen counts.
  std::optional<std::string> icon;
  for (const auto& r : rig.host.recorded())
    if (r.event.type == DictationEvent::Type::TargetChanged) {
      changes.push_back(testing::RecordingHost::describe(r.event));
      if (r.event.controls.target) icon = r.event.controls.target->icon;
    }
  EXPECT_EQ(changes, (std::vector<std::string>{"targetChanged:browser", "targetChanged:browser",
                                               "targetChanged:browser (unfocused)"}));
  EXPECT_EQ(icon, "data:image/png;base64,AAAA");
  // One entry per application, though the browser caused three events.
  EXPECT_EQ(rig.host.warmed, (std::vector<std::string>{"editor", "browser"}));
}

// The session keeps the epoch it was shown with, 2, while the manager's generation moves on at 100
// ms. Events that carry the epoch are then dropped: the partial for the third word and the commit.
// Storing does not depend on the panel, so the row is still written.
TEST(DictationSession, EventsOfAnOvertakenShowingAreDropped) {
  SessionRig rig;
  rig.at(20ms, [&] { rig.speak(2); });
  // another panel show (a refusal, a newer dictation) moves the generation on
  rig.at(100ms, [&] { rig.manager->generation.fetch_add(1); });
  rig.at(130ms, [&] { rig.speak(1); });
  rig.at(300ms, [&] { rig.command(std::make_unique<StopDictation>()); });
  rig.run();
  int dropped_partials = 0;
  for (const auto& r : rig.host.recorded()) {
    using T = DictationEvent::Type;
    // These three kinds carry no epoch, so a newer showing does not hold them back.
    if (r.event.type == T::Started || r.event.type == T::Level || r.event.type == T::TargetChanged)
      EXPECT_FALSE(r.epoch) << "sent without the check";
    else
      EXPECT_EQ(r.epoch, 2u) << testing::RecordingHost::describe(r.event);
    dropped_partials += r.event.type == T::Partial && !r.delivered;
  }
  EXPECT_EQ(dropped_partials, 1);
  EXPECT_EQ(rig.host.count_shown("committed:w1 w2 w3|clipboard|null"), 0);
  EXPECT_EQ(rig.host.rows.size(), 1u) << "the dictation is still stored";
}

// Runs the same settings twice, with the session's own microphone and with a meeting's tap. With a
// tap, output must stay audible and no clean-up server is started early, and the meeting supplies
// the vocabulary.
TEST(DictationSession, MuteAndPreWarmOnlyForTheOwnMicrophone) {
  for (bool tap : {false, true}) {
    SessionRig rig;
    rig.host.config.dictation_mute_output = true;
    rig.host.config.dictation_cleanup_enabled = true;
    rig.host.config.dictation_cleanup_profile_id = "local";
    rig.host.server_startable = true;
    // Set in both runs, so the run without a tap shows that a meeting alone does not bring in its
    // vocabulary.
    rig.host.meeting_id = "meeting-1";
    StartDictation start;
    // Declared in the loop body so that the sender outlives the run; if it went sooner, the tap
    // would count as ended and the start would be abandoned.
    auto [tx, rx] = channel::make_unbounded<std::vector<float>>();
    if (tap) start.meeting_mic = engine::DictationHold{std::move(rx), nullptr};
    rig.at(100ms, [&] { rig.command(std::make_unique<StopDictation>()); });
    rig.run(std::move(start));
    const bool muted = std::count(rig.host.audio.begin(), rig.host.audio.end(), "mute") == 1;
    EXPECT_EQ(muted, !tap);
    EXPECT_EQ(rig.host.kicks, tap ? 0 : 1);
    EXPECT_EQ(rig.host.vocabulary, (std::vector<std::string>{tap ? "meeting-1" : "(none)"}));
    if (!tap) {
      EXPECT_EQ(rig.host.audio.back(), "unmute");
    }
  }
}

} // namespace
} // namespace vorma::app::dictation

namespace vorma::app::dictation {
namespace {

// The sessions above use a recording host; this one checks that the application's host sends the
// same refusal through the command's reply channel.
TEST(AppSessionHost, AListenRequestIsAnsweredThatDictationRuns) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  internal::AppSessionHost host(app, dictation_manager(app));
  auto [reply_tx, reply_rx] = channel::make_unbounded<ListenResult>();
  ListenCommand listen;
  listen.reply = reply_tx;
  host.refuse_listen(listen);
  auto reply = reply_rx.try_recv();
  ASSERT_TRUE(reply);
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error().message, "vorma is dictating right now.");
  // Shut down here, while the handle and the shell still exist.
  runtime.shutdown();
}

} // namespace
} // namespace vorma::app::dictation
