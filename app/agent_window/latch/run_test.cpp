/*
 * Drives the post-meeting latch from its opening to its close, mostly on scripted time. A fixture
 * puts a real AssistantCore behind an AssistantHost, feeds it timed cues in place of a microphone
 * and waits until the latch has closed. The tests then compare what is left behind: "agent:latch"
 * events, log lines, admitted questions and the moments of admission. The fake runs are released
 * at teardown, so the first admitted question keeps working and later ones queue behind it. Some
 * tests build latches with parts of their own, on the steady clock, to check how a worker closes
 * and is joined.
 */
#include "app/agent_window/latch/run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "app/agent_window/host/core.h"
#include "app/agent_window/host/held_lines.h"
#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/latch/admit.h"
#include "app/agent_window/latch/testing/scripted_ears.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/testing/command_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using testing::act;
using testing::channel_closes;
using testing::Cue;
using testing::DriveThreads;
using testing::FakeKind;
using testing::FakeRuns;
using testing::heard;
using testing::RecordedEvents;
using testing::ScriptedEars;
using testing::session_end;
using testing::speech;

// The first workspace becomes the active one, so `workspaces` must not be empty. The alias lets
// tests address the assistant by a second name, as in "okay stop Computer".
settings::AgentSettings nova_in(std::vector<settings::AgentWorkspace> workspaces) {
  settings::AgentSettings agents;
  agents.identity.emplace();
  agents.identity->name = "Nova";
  agents.identity->aliases = {"Computer"};
  agents.identity->mode = settings::AgentMode::OnAddress;
  agents.workspaces = std::move(workspaces);
  agents.active_id = agents.workspaces.front().id;
  return agents;
}

settings::AgentWorkspace named(std::string id, std::string name) {
  return settings::testing::workspace(std::move(id), "/w/" + name, std::nullopt, name);
}

// The latch of a real controller behind the assistant's gate, listening
// through a script; its admissions become turns of fake kinds.
class LatchTest : public settings::testing::SettingsCommandTest {
protected:
  // The order matters: the parts are complete before `create` builds the core from them, the core
  // exists before the fake runs are tied to its run, and the state is registered before a latch
  // opens, because `start` finds the assistant through `app.state()` and refuses as if it were off
  // without it.
  LatchTest() {
    use_settings(with_agents(nova_in({named("ws-1", "Notes")})));
    AssistantCore::Parts parts;
    parts.events = events;
    // A turn that starts at its admission notes the latch's moment.
    parts.start_task = [this, start = drives.starter()](AppHandle& a, std::function<void()> task) {
      // Noted before the task is handed on, so the value is the moment of admission and not the
      // moment a thread gets round to the turn.
      started_at.push_back(ears->elapsed_ms());
      start(a, std::move(task));
    };
    parts.make_kind = [this](AppHandle&, const settings::AgentProfile&,
                             std::optional<ReplyTicket>) { return kind; };
    parts.latch = ears->parts();
    // Set after the script's parts are assigned, which would otherwise overwrite it. It keeps the
    // window it was asked about and answers with the test's own flag.
    parts.latch.spoke_within = [this](std::chrono::milliseconds window) {
      echo_windows.push_back(window.count());
      return assistant_speaking;
    };
    state->assistant =
        AssistantHost::create(nullptr, {true, true}, [&](auto, std::shared_ptr<WakeSignal> tick) {
          // Kept beside the host's copy so that tests can read the latch and also open it past the
          // host's gate.
          controller = std::make_shared<AssistantCore>(std::move(tick), parts);
          return controller;
        });
    runs = std::make_unique<FakeRuns>(controller->core()->run);
    kind = std::make_shared<FakeKind>(app, events, *runs);
    app.register_state(state);
    // `start` refuses a meeting without held lines, so this single line is what makes "m-1" a
    // meeting a latch can open for.
    core().held_lines.add({"m-1", {"Ana", "system", "Ship it on Friday.", 12.0}});
  }
  ~LatchTest() override {
    // The runs are released first: a drive thread still held in a fake run could not end, and the
    // join below would wait for it.
    runs->release_all();
    state->assistant->quit();
    drives.join();
    app::testing::drain(runtime);
  }

  TurnCore& core() { return *controller->core(); }
  static settings::AgentProfile profile() {
    settings::AgentProfile p;
    p.workspace_id = "ws-1";
    p.name = "Nova";
    p.mode = settings::AgentMode::OnAddress;
    return p;
  }

  // Plays one latch to its close.
  void play(std::vector<Cue> cues) {
    // The script is in place before the latch opens, since the worker starts taking messages as
    // soon as it is spawned.
    ears->script(std::move(cues));
    auto started = state->assistant->open_post_meeting_latch(app, profile(), "m-1");
    ASSERT_TRUE(started) << started.error().message;
    // The count covers the fixture's whole life, so one test can play several latches in a row. It
    // grows only after a successful start, because the assertion above returns first. A failed
    // ASSERT leaves this helper but not the calling test, which goes on.
    ASSERT_TRUE(ears->wait_closed(++latches));
  }

  // The "agent:latch" events from the `from`th emit on.
  std::vector<std::string> latch_events(std::size_t from = 0) const {
    std::vector<std::string> out;
    const auto emitted = shell.emitted();
    // Callers note `shell.emitted().size()` before a latch and pass it here, which keeps the
    // events of earlier latches out.
    for (std::size_t i = from; i < emitted.size(); ++i)
      if (const auto& e = emitted[i]; e.event == "agent:latch") {
        EXPECT_EQ(e.target, "agent");
        out.push_back(e.payload.dump());
      }
    return out;
  }
  // The "agent:latch" events at which `taking` changed.
  std::vector<std::string> taking_changes(std::size_t from = 0) const {
    std::vector<std::string> out;
    bool taking = false;
    for (const std::string& text : latch_events(from)) {
      const OrderedJson payload = OrderedJson::parse(text);
      // The null that ends a latch has no `taking`, so it is skipped. The comparison starts from
      // false: 60, 59 and 58 seconds with false, false and true yield just the 58.
      if (payload.is_null() || payload["taking"].get<bool>() == taking) continue;
      taking = !taking;
      out.push_back(text);
    }
    return out;
  }
  // Every question admitted so far, in order: the first as its run saw it,
  // the others as they queued behind it.
  std::vector<std::string> admitted() {
    std::vector<std::string> out;
    // Without this, a test in which nothing was admitted would wait for a run that never starts
    // and fail there.
    if (core().turns_counted() == 0) return out;
    EXPECT_TRUE(runs->wait_started(1));
    out.push_back(runs->started().front().question);
    // This relies on the first run still being held: the turns behind it cannot start, so their
    // Queued entries name them in order of admission.
    for (const auto& turn : events->log().turns)
      if (turn.status == TurnStatus::Queued) out.push_back(turn.question);
    return out;
  }

  std::shared_ptr<ScriptedEars> ears = std::make_shared<ScriptedEars>();
  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantCore> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<FakeKind> kind;
  // What the speech check answers; set before `play`.
  bool assistant_speaking = false;
  // In milliseconds, one for each time the latch asked whether the assistant had just spoken.
  std::vector<std::int64_t> echo_windows;
  std::vector<std::uint64_t> started_at; // ms into the latch
  // How many latches `play` has opened, and so how many closes to wait for.
  int latches = 0;
  vorma::testing::LogCapture logs;
};

TEST_F(LatchTest, CountsDownFromSixtyAndClosesWithNull) {
  std::vector<std::optional<LatchReading>> readings;
  const auto read = [&] { readings.push_back(controller->latch_reading()); };
  // The cues read the latch while it runs, at its start, halfway and at a moment between two whole
  // seconds. No line is heard, so the span runs out by itself.
  play({act(0, read), act(30000, read), act(45250, read)});

  std::vector<std::string> expected;
  // Each second is shown exactly once, from 60 down to 1; zero is never shown, null comes instead.
  for (int seconds = 60; seconds >= 1; --seconds)
    expected.push_back(fmt::format(R"({{"seconds":{},"taking":false}})", seconds));
  expected.push_back("null");
  EXPECT_EQ(latch_events(), expected);

  // Seconds are rounded up while the fraction is exact: at 45250 ms there are 14750 ms left, which
  // reads as 15 seconds and 14750/60000 of the span.
  const std::vector<std::optional<LatchReading>> shares = {
      LatchReading{60, false, 1.0f}, LatchReading{30, false, 0.5f},
      LatchReading{15, false, 14750.0f / 60000.0f}};
  EXPECT_EQ(readings, shares);
  ASSERT_EQ(ears->opened().size(), 1u);
  EXPECT_EQ(ears->opened().front().span, std::chrono::seconds(60));
  EXPECT_EQ(ears->opened().front().meeting_id, "m-1");
  // With no request open at the end of the span, the listener is ended once and with true; compare
  // the grace test, where it is false.
  EXPECT_EQ(ears->ends(), std::vector<bool>{true});
  EXPECT_TRUE(logs.contains("[agent] latch opened: 60s to run"));
  EXPECT_TRUE(logs.contains("[agent] latch closed: its span ran out"));
  // Closed before the after-close step ran.
  EXPECT_FALSE(controller->latch_reading());
  EXPECT_EQ(core().turns_counted(), 0u);
}

// The ended meeting's pin is let go once the latch closed, unless a turn it
// admitted still works; the bubble then hears the active workspace's assistant.
TEST_F(LatchTest, ClosingLetsTheEndedMeetingsPinGoUnlessATurnWorks) {
  // Puts the session in the state a meeting leaves behind: its id pinned and a workspace chosen.
  const auto pin = [this](std::optional<std::string> meeting) {
    auto session = state->session->lock_session();
    session->last_meeting_id = std::move(meeting);
    session->agent_workspace_choice = "ws-1";
  };
  // Returns a copy, so the session's lock is held no longer than this expression.
  const auto pinned = [this] { return state->session->lock_session()->last_meeting_id; };
  const auto profiles_after = [this](std::size_t from) {
    std::vector<std::string> names;
    const auto emitted = shell.emitted();
    for (std::size_t i = from; i < emitted.size(); ++i)
      if (emitted[i].event == "agent:profile") names.push_back(emitted[i].payload["name"]);
    return names;
  };

  pin("m-1");
  std::size_t from = shell.emitted().size();
  // Nothing is admitted here, so the pin goes and the active workspace's profile is emitted once.
  play({});
  EXPECT_EQ(pinned(), std::nullopt);
  EXPECT_EQ(profiles_after(from), std::vector<std::string>{"Nova"});
  EXPECT_EQ(latch_events(from).back(), "null");

  pin("m-1");
  from = shell.emitted().size();
  // The admitted turn is still held in its fake run when the latch closes, so the pin has to stay
  // and no profile may be emitted.
  play({heard(1000, "What about Friday?")});
  ASSERT_EQ(admitted(), std::vector<std::string>{"What about Friday?"});
  EXPECT_EQ(pinned(), "m-1");
  EXPECT_TRUE(profiles_after(from).empty());
}

TEST_F(LatchTest, AStartIsRefusedWithoutLinesAssistantNameModeOrMicrophone) {
  struct Case {
    const char* name;
    std::string meeting;
    bool on;
    settings::AgentMode mode;
    std::optional<std::string> ears_refusal;
    std::string_view refusal;
  };
  // Two cases share the unknown meeting "m-2" and differ in the switch: while the assistant is
  // off, that refusal wins over the one about nothing being said. The last case gets past all of
  // the latch's own checks and is refused by the listener, whose text is passed on unchanged.
  const std::vector<Case> cases = {
      {"nothing said", "m-2", true, settings::AgentMode::OnAddress, std::nullopt,
       kNothingSaidInMeeting},
      {"nothing said, off", "m-2", false, settings::AgentMode::OnAddress, std::nullopt,
       kLatchAssistantOff},
      {"off", "m-1", false, settings::AgentMode::OnAddress, std::nullopt, kLatchAssistantOff},
      {"silent mode", "m-1", true, settings::AgentMode::Silent, std::nullopt, kNotAnsweringToName},
      {"microphone taken", "m-1", true, settings::AgentMode::OnAddress,
       std::string(kMicrophoneAlreadyOpen), kMicrophoneAlreadyOpen},
  };
  for (const Case& c : cases) {
    state->assistant->set_enabled(app, c.on);
    // An empty refusal also clears the one an earlier case may have set.
    ears->refuse_with(c.ears_refusal);
    settings::AgentProfile asked = profile();
    asked.mode = c.mode;
    // The controller itself: the gate would refuse first while off.
    auto started = controller->open_post_meeting_latch(app, asked, c.meeting);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().message, c.refusal) << c.name;
    EXPECT_FALSE(controller->latch_reading()) << c.name;
  }
  // A refused start leaves no trace: no listener was opened and the bubble was told nothing.
  EXPECT_TRUE(ears->opened().empty());
  EXPECT_TRUE(latch_events().empty());

  // Without a listener of its own the latch cannot listen yet.
  state->assistant->set_enabled(app, true);
  // Empty parts are filled with `NoEars`, whose refusal is what `start` returns. The assistant has
  // to be on and the meeting known, or an earlier check would answer instead.
  PostMeetingLatch bare({}, core().held_lines);
  auto started = bare.start(app, profile(), "m-1");
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, kNotReadyToListen);
  // The open flag is set after the listener was opened, so a listener's refusal leaves the latch
  // ready for another start.
  EXPECT_FALSE(bare.open());
}

TEST_F(LatchTest, APauseOfTwoSecondsClosesTheRequestAndAdmitsIt) {
  const std::string line = "  What did we decide about the budget? ";
  // The line arrives at 2.5 s with 57.5 s left, shown as 58; speech stops at 3 s and the 2 s of
  // silence end at 5 s, shown as 55. The spaces around the line count in the "heard a line" log
  // but not in the request, which is 36 characters long.
  play({speech(1000, true), heard(2500, line), speech(3000, false)});

  ASSERT_EQ(admitted(), std::vector<std::string>{"What did we decide about the budget?"});
  const TurnRequest request = runs->started().front();
  ASSERT_TRUE(request.asker);
  EXPECT_EQ(request.asker->label, "Microphone");
  EXPECT_EQ(request.asker->channel, AskerChannel::Microphone);
  EXPECT_FALSE(request.asker->speaker);
  EXPECT_TRUE(request.after_meeting);
  EXPECT_EQ(preamble_for(request), SpokenPreamble::AfterMeeting);

  EXPECT_TRUE(logs.contains(
      fmt::format("[agent] latch heard a line: {} chars, opened a request", line.size())));
  EXPECT_TRUE(logs.contains("[agent] latch request opened"));
  EXPECT_TRUE(logs.contains("[agent] latch request closed: silence, 36 chars"));
  EXPECT_TRUE(logs.contains("[agent] latch turn admitted"));
  // Closed 2 s after the speech stopped at 3 s, not after the line at 2.5 s.
  EXPECT_EQ(started_at, std::vector<std::uint64_t>{5000});
  EXPECT_EQ(taking_changes(), (std::vector<std::string>{R"({"seconds":58,"taking":true})",
                                                        R"({"seconds":55,"taking":false})"}));
  EXPECT_EQ(latch_events().back(), "null");
}

TEST_F(LatchTest, SpeechGoingOnHoldsOffTheSilence) {
  struct Case {
    const char* name;
    std::vector<Cue> cues;
    std::string closed_at;
  };
  std::vector<Case> cases;
  // The silence is counted from the line at 1.5 s, so the request closes at 3.5 s with 56.5 s
  // left, shown as 57.
  cases.push_back(
      {"a line alone", {heard(1500, "What did Ana promise?")}, R"({"seconds":57,"taking":false})"});
  // The same line, but speech goes on past 3.5 s, where the request would have closed. The silence
  // starts at 6 s and ends at 8 s, with 52 s left.
  cases.push_back({"speech until 6 s",
                   {speech(1000, true), heard(1500, "What did Ana promise?"), speech(6000, false)},
                   R"({"seconds":52,"taking":false})"});
  for (auto& c : cases) {
    const std::size_t from = shell.emitted().size();
    play(std::move(c.cues));
    const auto changes = taking_changes(from);
    ASSERT_EQ(changes.size(), 2u) << c.name;
    EXPECT_EQ(changes.front(), R"({"seconds":59,"taking":true})") << c.name;
    EXPECT_EQ(changes.back(), c.closed_at) << c.name;
  }
  // Only the first started at once; the second waits behind it.
  EXPECT_EQ(started_at, std::vector<std::uint64_t>{3500});
  EXPECT_EQ(admitted(),
            (std::vector<std::string>{"What did Ana promise?", "What did Ana promise?"}));
}

TEST_F(LatchTest, StopPhrasesDropAnOpenRequestAndOtherLinesGrowIt) {
  // The stop comes 500 ms after the first line, well within the 2 s of silence, so the request is
  // still open. It is dropped whole: the log counts its 17 characters and no turn is counted.
  for (const char* stop : {"stop", "Stop.", "never mind", "nevermind please", "hey Nova cancel"}) {
    logs.clear();
    play({heard(1000, "What about Friday"), heard(1500, stop)});
    EXPECT_TRUE(logs.contains(
        fmt::format("[agent] latch heard a line: {} chars, a stop", std::string_view(stop).size())))
        << stop;
    EXPECT_TRUE(logs.contains("[agent] latch request closed: stopped, 17 chars")) << stop;
    EXPECT_EQ(core().turns_counted(), 0u) << stop;
  }
  // A stop word at the start of a line is not enough: "stop it" is no stop phrase and is added to
  // the request after a space.
  play({heard(1000, "What about Friday"), heard(1500, "stop it")});
  EXPECT_EQ(admitted(), std::vector<std::string>{"What about Friday stop it"});
  EXPECT_TRUE(logs.contains("[agent] latch heard a line: 7 chars, added to the request"));
}

TEST_F(LatchTest, WithoutARequestANamedStopIsAControlAndABareStopARequest) {
  struct Case {
    std::string line;
    std::string outcome;
  };
  // The name may stand before or after the stop, and the alias counts as the name. Without a name
  // and without an open request there is nothing to drop, so "stop" is taken as a question.
  const std::vector<Case> cases = {
      {"Nova, stop!", "a control"},
      {"okay stop Computer", "a control"},
      {"stop", "opened a request"},
  };
  for (const Case& c : cases) {
    logs.clear();
    play({heard(1000, c.line)});
    EXPECT_TRUE(logs.contains(
        fmt::format("[agent] latch heard a line: {} chars, {}", c.line.size(), c.outcome)))
        << c.line;
  }
  // A control is admitted as a turn with its text unchanged, just like a request.
  EXPECT_EQ(admitted(), (std::vector<std::string>{"Nova, stop!", "okay stop Computer", "stop"}));
}

TEST_F(LatchTest, ASpokenSwitchToExactlyOneWorkspaceIsAControl) {
  const std::string line = "Nova, switch to the research notes";
  // "Notes" is part of the spoken name too, yet the line still counts as naming one workspace.
  use_settings(with_agents(nova_in({named("ws-1", "Notes"), named("ws-2", "Research notes")})));
  play({heard(1000, line)});
  EXPECT_TRUE(
      logs.contains(fmt::format("[agent] latch heard a line: {} chars, a control", line.size())));

  // "Research notes" and "Research Notes" differ in case alone, so the spoken name fits both and
  // the line becomes an ordinary request.
  use_settings(with_agents(nova_in(
      {named("ws-1", "Notes"), named("ws-2", "Research notes"), named("ws-3", "Research Notes")})));
  logs.clear();
  play({heard(1000, line)});
  EXPECT_TRUE(logs.contains(
      fmt::format("[agent] latch heard a line: {} chars, opened a request", line.size())));
  EXPECT_EQ(admitted(), (std::vector<std::string>{line, line}));
}

TEST_F(LatchTest, WhileTheAssistantSpokeOnlyALineNamingItIsTaken) {
  assistant_speaking = true;
  // The first line does not name the assistant and is left out of the request. The windows asked
  // about are 1000 - 500 + 300 = 800 ms for it and 1200 - 1000 + 300 = 500 ms for the second, so a
  // line that was not taken still moves the start of the next window.
  play({speech(500, true), heard(1000, "what is next"), heard(1200, "Computer, what is next"),
        speech(1300, false)});
  EXPECT_TRUE(
      logs.contains("[agent] latch heard a line: 12 chars, not taken: the assistant was speaking"));
  EXPECT_EQ(admitted(), std::vector<std::string>{"Computer, what is next"});
  // 300 ms beyond the speech the line came from: since the speech began, then
  // since the line before.
  EXPECT_EQ(echo_windows, (std::vector<std::int64_t>{800, 500}));
}

TEST_F(LatchTest, ARequestStillSpokenAtTheEndGetsFiveSecondsOfGrace) {
  // The span ends at 60 s with the request open, so the deadline becomes 65 s. In the grace a
  // pause does not close the request: speech stops at 62 s, yet the line at 64.9 s is still added.
  // The line at 65.1 s is past the deadline.
  play({speech(59000, true), heard(59500, "And one more thing"), heard(61000, "about the budget"),
        speech(62000, false), heard(64900, "for March"), heard(65100, "too late")});
  const std::string request = "And one more thing about the budget for March";
  EXPECT_EQ(admitted(), std::vector<std::string>{request});
  EXPECT_TRUE(logs.contains("[agent] latch closed: its span ran out"));
  EXPECT_TRUE(logs.contains(
      fmt::format("[agent] latch request closed: deadline, {} chars", request.size())));
  // The listener keeps what it still holds for the grace.
  EXPECT_EQ(ears->ends(), std::vector<bool>{false});
  EXPECT_EQ(latch_events().back(), "null");
}

TEST_F(LatchTest, HowTheLatchEndsDecidesTheRequestsFate) {
  struct Case {
    const char* name;
    Cue end;
    std::string closed;
    std::string request;
    std::size_t admitted;
    // Makes the scripted listener close its channel when it is told to end. The user's stop must
    // then still be logged as a stop and not as the session's end.
    bool listener_closes_on_end = false;
  };
  const auto stop = [this] { state->assistant->latch_stop(app); };
  // A session that ends by its message still admits the open request, while a channel that just
  // closes drops it, although both are logged as the session's end.
  const std::vector<Case> cases = {
      {"the user's stop", act(1500, stop), "you stopped it", "dropped", 0},
      {"the user's stop closing the listener", act(1500, stop), "you stopped it", "dropped", 0,
       true},
      {"switched off", act(1500, [this] { state->assistant->set_enabled(app, false); }),
       "the rail went away", "dropped", 0},
      {"the session's end", session_end(1500), "the session ended", "the session ended", 1},
      {"a closed channel", channel_closes(1500), "the session ended", "dropped", 0},
  };
  for (const Case& c : cases) {
    logs.clear();
    // Undoes the case that switches the assistant off, or the next latch would be refused.
    state->assistant->set_enabled(app, true);
    ears->close_on_end(c.listener_closes_on_end);
    // The count is never reset between cases, so each one is judged by its difference.
    const auto counted = core().turns_counted();
    play({heard(1000, "What about Friday"), c.end});
    EXPECT_TRUE(logs.contains("[agent] latch closed: " + c.closed)) << c.name;
    EXPECT_TRUE(logs.contains("[agent] latch request closed: " + c.request + ", 17 chars"))
        << c.name;
    EXPECT_EQ(core().turns_counted() - counted, c.admitted) << c.name;
    EXPECT_EQ(latch_events().back(), "null") << c.name;
    EXPECT_FALSE(controller->latch_reading()) << c.name;
  }
  EXPECT_EQ(admitted(), std::vector<std::string>{"What about Friday"});
}

TEST_F(LatchTest, ASecondStartWaitsForTheFirstToClose) {
  std::optional<Status> second;
  // The cue asks for a second latch in the middle of the first one's span. The open flag is
  // checked before the listener is asked, so the refusal does not touch the running latch.
  play({act(1000, [&] { second = controller->open_post_meeting_latch(app, profile(), "m-1"); })});
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().message, kMicrophoneAlreadyOpen);
  // Once it closed, the next one opens over the finished worker.
  play({});
  // Two and not three: the refused start never reached the listener.
  EXPECT_EQ(ears->opened().size(), 2u);
}

// A listener whose channel is closed before anything is heard.
class GoneEars final : public AgentEars {
public:
  Result<channel::Receiver<LatchMessage>> open_latch_listener(AppHandle&, std::chrono::seconds,
                                                              std::string_view) override {
    // Only the receiver is moved out. The sender dies with the temporary at the end of this
    // statement, so the channel is closed from the start.
    return std::move(channel::make_unbounded<LatchMessage>().receiver);
  }
  void end_latch_listener(bool) override {}
};

// On the steady clock and the receiver's own wait, a listener that went away
// closes the latch at once.
TEST_F(LatchTest, OnItsOwnClockTheLatchNoticesTheListenerGone) {
  std::mutex mutex;
  std::condition_variable closed_changed;
  bool closed = false;
  LatchParts own;
  own.ears = std::make_shared<GoneEars>();
  // Called on the worker after the close, so the test waits for it instead of polling `open`.
  own.closed = [&] {
    std::lock_guard lock(mutex);
    closed = true;
    closed_changed.notify_all();
  };
  // Declared after the mutex, the condition variable and the flag that the close hook refers to.
  // It is therefore destroyed first, and its destructor joins the worker while they still exist.
  PostMeetingLatch latch(std::move(own), core().held_lines);
  ASSERT_TRUE(latch.start(app, profile(), "m-1"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(closed_changed.wait_for(lock, testing::kLatchPatience, [&] { return closed; }));
  }
  EXPECT_TRUE(logs.contains("[agent] latch closed: the session ended"));
  EXPECT_FALSE(latch.open());
  const auto shown = latch_events();
  // A lower bound, since real time passes here; the first and the last event are the ones that are
  // certain.
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown.front(), R"({"seconds":60,"taking":false})");
  EXPECT_EQ(shown.back(), "null");
}

// Counts the threads that ended after being marked, as each thread's own
// teardown runs: a thread counted has ended, not merely finished its body.
class ThreadEnds {
public:
  void mark_this_thread() {
    // One mark per thread, destroyed when that thread exits. A join returns after this, so a
    // joined worker is sure to be counted. The ThreadEnds must outlive the threads it marked.
    thread_local Mark mark;
    mark.ends = this;
  }
  int ended() const { return ended_.load(); }

private:
  struct Mark {
    ThreadEnds* ends = nullptr;
    ~Mark() {
      if (ends) ++ends->ended_;
    }
  };
  std::atomic<int> ended_{0};
};

// A gate the closing worker waits at, so that its end comes after the test's call.
class Gate {
public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    // The condition makes the order of the calls irrelevant: a gate opened before anyone waits
    // lets the later caller straight through. A gate never closes again.
    changed_.wait(lock, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A worker that reopens or quits the latch from its own close cannot join
// itself: the latch keeps its thread and the next quit waits for it to end.
TEST_F(LatchTest, AWorkerThatReopensOrQuitsTheLatchIsJoinedByTheNextQuit) {
  enum class FromClose { Reopen, Quit };
  for (const FromClose from : {FromClose::Reopen, FromClose::Quit}) {
    SCOPED_TRACE(from == FromClose::Reopen ? "reopen" : "quit");
    ThreadEnds ends;
    Gate acted; // the first close reopened or quit
    Gate gate;  // the first close may end
    std::atomic<int> closes{0};
    std::optional<Status> reopened;
    std::shared_ptr<PostMeetingLatch> latch;
    LatchParts own;
    own.ears = std::make_shared<GoneEars>();
    // Runs on the closing worker. It gets past `start_mutex` only when the test's own `start` has
    // returned, so the latch already owns this thread and can park it in `retire`.
    own.closed = [&] {
      ends.mark_this_thread();
      // The reopened latch closes at once too and comes through here on its own thread; without
      // this return it would reopen the latch again and again.
      if (++closes > 1) return;
      if (from == FromClose::Reopen)
        reopened = latch->start(app, profile(), "m-1");
      else
        latch->quit();
      acted.open();
      // Keeps the first worker alive after it acted, so that it is still unfinished when the test
      // goes on to quit.
      gate.pass();
    };
    latch = std::make_shared<PostMeetingLatch>(std::move(own), core().held_lines);
    ASSERT_TRUE(latch->start(app, profile(), "m-1"));
    // Waits until the worker has reopened or quit, so that the test's own quit is sure to come
    // second.
    acted.pass();
    // Must come before the quit, which joins the worker waiting at this gate and would otherwise
    // never return.
    gate.open();
    latch->quit();
    if (from == FromClose::Reopen) {
      ASSERT_TRUE(reopened);
      EXPECT_TRUE(*reopened) << reopened->error().message;
    }
    // After a reopen two workers closed and both must have ended, the parked one and its
    // successor; after a quit from the close it is the one parked worker.
    EXPECT_EQ(ends.ended(), closes.load());
    EXPECT_FALSE(latch->open());
    // The first quit marks the record as quitting for good, and `start` checks this before
    // anything else but the lock.
    EXPECT_FALSE(latch->start(app, profile(), "m-1")) << "no latch starts after a quit";
  }
}

TEST_F(LatchTest, ARefusedAdmissionIsShownOnTheBubble) {
  state->assistant->set_enabled(app, false);
  // Called directly, without a latch: this is the case where the assistant goes off between the
  // end of a request and its admission.
  latch_admit(app, profile(), "What about Friday?");
  EXPECT_TRUE(logs.contains(fmt::format("[agent] latch turn refused: {}", kAssistantOff)));
  std::vector<shell::testing::FakeShell::Emitted> errors;
  for (const auto& e : shell.emitted())
    if (e.event == "agent:error") errors.push_back(e);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors.front().target, "agent");
  EXPECT_EQ(errors.front().payload, OrderedJson(std::string(kAssistantOff)));
  EXPECT_EQ(core().turns_counted(), 0u);

  // Before start-up there is nobody to ask and nothing to show.
  AppHandle before_start{shell, runtime};
  // This handle has no state registered, so the admission finds no assistant and must return
  // without emitting an error.
  const std::size_t emitted = shell.emitted().size();
  latch_admit(before_start, profile(), "What about Friday?");
  EXPECT_EQ(shell.emitted().size(), emitted);
}

} // namespace
} // namespace vorma::app::agent_window
