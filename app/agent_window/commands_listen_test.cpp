/*
 * Sends agent_listen_start and agent_listen_stop through the command dispatcher to a recording
 * assistant and a scripted listener. The tests compare the returned error text, the ordered calls
 * on the assistant, and how often the microphone was opened or closed. A start clears the last
 * refusal, checks for reasons to refuse, makes the press and only then opens the microphone, so a
 * call missing from the list shows how far it got. A stop closes the microphone, or takes the
 * meeting's lines, and turns the words into a question. The stop fixture builds on the start
 * fixture and adds a workspace folder and a presence worker.
 */
#include "app/agent_window/commands_listen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent_window/ears/testing/fake_listening_clock.h"
#include "app/agent_window/host/turn_core.h"
#include "app/agent_window/presence_worker.h"
#include "app/agent_window/press.h"
#include "app/agent_window/resolve.h"
#include "app/agent_window/testing/recording_assistant.h"
#include "app/agent_window/trigger.h"
#include "app/agent_window/window/parts.h"
#include "app/dictation/dictation_manager.h"
#include "app/engine/engine_neighbours.h"
#include "app/frame/testing/runtime_drain.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::agent_window {
namespace {

using Calls = std::vector<std::string>;

constexpr std::string_view kNotOnScreen = "The assistant is not on screen.";
constexpr std::string_view kMeetingHasMicrophone = "A meeting is using the microphone.";

// The test keeps a shared pointer to the registered object, so flipping `running` changes what the
// next dispatch sees without registering again.
class ImportRunning final : public engine::ImportActivity {
public:
  bool import_in_progress() override { return running; }
  bool running = true;
};

// The recorded call carries the enum's number, not its name: a kind with the value 3 reads
// "show_listen_refusal(3)".
std::string shown(ListenRefusal kind) {
  return "show_listen_refusal(" + std::to_string(static_cast<int>(kind)) + ")";
}

class AssistantListenCommands : public testing::AssistantCommandTest {
protected:
  // Nothing in the fixture ends this dictation, so it stays active for the rest of the test.
  void dictate() {
    auto manager = std::make_shared<dictation::DictationManager>();
    manager->active = true;
    app.manage(manager);
  }
  // An empty `workspace` is a meeting that made no choice, while the text "none" is a meeting that
  // switched the assistant off. Both fields change under one lock, which is given up on return.
  void pin_live_meeting(std::optional<std::string> workspace) {
    auto session = state->session->lock_session();
    session->last_meeting_id = "meeting-1";
    session->agent_workspace_choice = std::move(workspace);
  }
};

TEST_F(AssistantListenCommands, OutsideAMeetingTheQuestionMicrophoneOpens) {
  const auto answer = dispatch("agent_listen_start", Json::object(), "agent-ear");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_EQ(listener->opened, 1);
  // The press is offered to a live meeting even when there is none. Its answer decides whether the
  // microphone opens: the next test records the same three calls with no opening.
  EXPECT_EQ(assistant->calls(),
            (Calls{"clear_listen_refusal", "prepare_press", "press_for_live_meeting"}));
}

TEST_F(AssistantListenCommands, InARecordedMeetingTheHoldIsAPressAndNoMicrophoneOpens) {
  assistant->live_meeting = true;
  const auto answer = dispatch("agent_listen_start");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // Only this count tells a press in a meeting from a hold outside one, because the calls on the
  // assistant are equal.
  EXPECT_EQ(listener->opened, 0);
  EXPECT_EQ(assistant->calls(),
            (Calls{"clear_listen_refusal", "prepare_press", "press_for_live_meeting"}));
}

TEST_F(AssistantListenCommands, WithTheEarHiddenNothingOpensAndNoRefusalIsShown) {
  assistant->ear_on_screen = false;
  EXPECT_EQ(dispatch("agent_listen_start").error(), kNotOnScreen);
  EXPECT_EQ(listener->opened, 0);
  // The check comes before prepare_press, so there are no windows to let go. Unlike an import or a
  // dictation, this refusal is not followed by show_listen_refusal.
  EXPECT_EQ(assistant->calls(), Calls{"clear_listen_refusal"});

  // This build has no ear window: the assistant, switched on or off, is never on screen.
  state->assistant = AssistantHost::create(nullptr, {true, true});
  // The recording assistant is no longer the one in the state, so from here only the returned text
  // can be checked.
  EXPECT_EQ(dispatch("agent_listen_start").error(), kNotOnScreen);
  state->assistant = AssistantHost::create(nullptr, {false, true});
  // A start with the assistant switched off still gives the text about the screen. A stop gives
  // kAssistantOff instead.
  EXPECT_EQ(dispatch("agent_listen_start").error(), kNotOnScreen);
}

TEST_F(AssistantListenCommands, AnImportThenADictationRefuseBeforeThePress) {
  dictate();
  auto import = std::make_shared<ImportRunning>();
  app.manage<engine::ImportActivity>(import);
  // Both reasons hold at this point, so the answer shows that the import is looked at before the
  // dictation.
  EXPECT_EQ(dispatch("agent_listen_start").error(), "vorma is importing a file.");
  EXPECT_EQ(assistant->calls(), (Calls{"clear_listen_refusal", shown(ListenRefusal::Importing)}));

  import->running = false;
  // The recorder keeps adding to its list, and the next comparison is of the whole list, so the
  // calls of the first start must go.
  assistant->forget_calls();
  EXPECT_EQ(dispatch("agent_listen_start").error(), "vorma is dictating right now.");
  EXPECT_EQ(assistant->calls(), (Calls{"clear_listen_refusal", shown(ListenRefusal::Dictating)}));
  EXPECT_EQ(listener->opened, 0);
}

TEST_F(AssistantListenCommands, AnEarThatLeftDuringThePressLetsTheWindowsGo) {
  // The ear passes the check before the press and fails the one after it. By then prepare_press
  // has run, which is why this path must end with let_windows_leave while the earlier refusal
  // needs no such step.
  assistant->ear_after_press = false;
  EXPECT_EQ(dispatch("agent_listen_start").error(), kNotOnScreen);
  EXPECT_EQ(assistant->calls(), (Calls{"clear_listen_refusal", "prepare_press",
                                       "press_for_live_meeting", "let_windows_leave"}));
}

TEST_F(AssistantListenCommands, TheMicrophonesRefusalIsShownAndLogged) {
  struct Case {
    std::string refusal;
    std::optional<ListenRefusal> kind; // none: nothing shown
  };
  // The listener refuses with plain text, and the kind to show is chosen from that text. The
  // wording is therefore part of the contract: a changed sentence can lose its kind. The last row
  // is a refusal that is returned and logged but not shown.
  const std::vector<Case> cases = {
      {"The microphone is already open.", ListenRefusal::AlreadyListening},
      {"The microphone is not available.", ListenRefusal::NoMicrophone},
      {"vorma is not ready to listen yet.", ListenRefusal::NotReady},
      {"vorma is still catching up. Try again in a moment.", ListenRefusal::CatchingUp},
      {"This build cannot listen outside a meeting.", ListenRefusal::CouldNotListen},
      {"The microphone is not open.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusal);
    // A capture per case keeps the log lines of one refusal apart from those of the next.
    vorma::testing::LogCapture logs;
    assistant->forget_calls();
    listener->open_answer = fail(c.refusal);
    EXPECT_EQ(dispatch("agent_listen_start").error(), c.refusal);
    Calls expected{"clear_listen_refusal", "prepare_press", "press_for_live_meeting"};
    // The refusal is shown last, after the press was made. No let_windows_leave is expected here,
    // unlike when the ear has gone.
    if (c.kind) expected.push_back(shown(*c.kind));
    EXPECT_EQ(assistant->calls(), expected);
    const auto lines = logs.lines();
    const bool logged = std::ranges::any_of(lines, [&](const auto& line) {
      return line.level == log::Level::Warn && line.target == "agent_window::commands_listen" &&
             line.message ==
                 "[agent] hold to talk refused, the microphone did not open: " + c.refusal;
    });
    // The warning is required for the last row too, where the log is the only trace besides the
    // returned error.
    EXPECT_TRUE(logged);
  }
}

TEST_F(AssistantListenCommands, AMeetingOnTheMicrophoneSaysWhatToDoInstead) {
  listener->open_answer = fail(std::string(kMeetingHasMicrophone));
  const std::string plain(kMeetingHasMicrophone);
  // No assistant is set up yet, so there is no name or mode to build advice from and the text
  // stays as the listener gave it.
  EXPECT_EQ(dispatch("agent_listen_start").error(), plain);

  set_up_assistant("Ada", settings::AgentMode::OnAddress);
  // The advice is added to the listener's text: "A meeting is using the microphone." becomes "A
  // meeting is using the microphone. Say Ada instead."
  EXPECT_EQ(dispatch("agent_listen_start").error(), plain + " Say Ada instead.");
  set_up_assistant("Ada", settings::AgentMode::Silent);
  EXPECT_EQ(dispatch("agent_listen_start").error(), plain + " Type your question instead.");

  // A meeting that switched the assistant off has no assistant to name.
  pin_live_meeting("none");
  // The settings still hold Ada in silent mode, so the meeting's "none" alone takes the advice
  // away.
  EXPECT_EQ(dispatch("agent_listen_start").error(), plain);
  // The shown kind comes from the text before it was extended.
  const auto calls = assistant->calls();
  // Four starts were made without forgetting calls: no assistant, on address, silent and pinned to
  // "none". Each must show the same kind, although two of the texts were extended.
  EXPECT_EQ(std::ranges::count(calls, shown(ListenRefusal::MeetingRecording)), 4);
}

TEST_F(AssistantListenCommands, NoAssistantIsShownAsWhatIsMissing) {
  listener->open_answer = fail(std::string(kNeedsAssistant));
  struct Case {
    bool identity;
    // The outer optional says whether there is a meeting and the inner one whether that meeting
    // made a choice, so a meeting without a choice stays distinct from no meeting.
    std::optional<std::optional<std::string>> pin; // none: no live meeting
    ListenRefusal kind;
  };
  // A missing identity wins over the pin: the second row has "none" and still shows NoAssistant.
  // With an identity, only the exact text "none" gives MeetingHasNone, and "None" counts as a
  // workspace that cannot be found.
  const std::vector<Case> cases = {
      {false, std::nullopt, ListenRefusal::NoAssistant},
      {false, std::optional<std::string>("none"), ListenRefusal::NoAssistant},
      {true, std::nullopt, ListenRefusal::NeedsFolder},
      {true, std::optional<std::string>(), ListenRefusal::NeedsFolder},
      {true, std::optional<std::string>("None"), ListenRefusal::NeedsFolder},
      {true, std::optional<std::string>("none"), ListenRefusal::MeetingHasNone},
  };
  for (const Case& c : cases) {
    // No row adds a workspace, so an identity alone always leaves the folder missing.
    settings::AgentSettings agents;
    if (c.identity) {
      agents.identity = settings::AgentIdentity{};
      agents.identity->name = "Ada";
    }
    use_settings(with_agents(agents));
    {
      // The session outlives a case. Without this reset the third row, which wants no meeting,
      // would inherit the "none" pinned by the second. The inner scope gives up the lock before
      // pin_live_meeting takes it again.
      auto session = state->session->lock_session();
      session->last_meeting_id.reset();
      session->agent_workspace_choice.reset();
    }
    if (c.pin) pin_live_meeting(*c.pin);
    assistant->forget_calls();
    // The returned text is the same for the six rows, so only the shown kind tells the user which
    // part is missing.
    EXPECT_EQ(dispatch("agent_listen_start").error(), kNeedsAssistant);
    EXPECT_EQ(assistant->calls().back(), shown(c.kind))
        << c.identity << " " << (c.pin ? c.pin->value_or("(no pin)") : "(no meeting)");
  }
}

// The release of a hold: what was heard becomes a question for the assistant
// set up in the settings, or a refusal that the ear also shows.
class AssistantListenStop : public AssistantListenCommands {
protected:
  // Members are initialised before this body runs, so `presence` already exists although it is
  // declared further down. It is registered under its base type, the type it is looked up by.
  AssistantListenStop() { app.manage<PresenceWorker>(presence); }

  class HeardWorker final : public PresenceWorker {
  public:
    void hold_for_upcoming(bool) override {}
    bool wake(PresenceReason reason) override {
      // The test takes this same mutex to read `heard`, so a wake from another thread cannot
      // change the list during the comparison.
      std::lock_guard lock(mutex);
      heard.push_back(reason);
      return true;
    }
    std::mutex mutex;
    std::vector<PresenceReason> heard;
  };

  // Keeps the order and the full text of the calls, so a test can check the assistant's id and the
  // words together.
  std::vector<std::string> asked() const {
    std::vector<std::string> out;
    for (const auto& call : assistant->calls())
      if (call.starts_with("ask_assistant")) out.push_back(call);
    return out;
  }

  vorma::testing::TempFolder folder{"vorma-listen-workspace"};
  std::shared_ptr<HeardWorker> presence = std::make_shared<HeardWorker>();
};

TEST_F(AssistantListenStop, EveryRefusalFailsTheReleaseAndIsShownOnTheEar) {
  struct Case {
    const char* name;
    bool set_up;
    Result<std::string> heard;
    Result<TurnState> admission;
    std::string error;
    std::optional<ListenRefusal> shown; // none: nothing shown
  };
  const std::string too_many = "Too many questions are already waiting. Let it catch up first.";
  // The first two rows differ only in what was heard and expect the same error: a missing
  // assistant is reported before silence is. The last row is refused by the host's admission, not
  // by the listener.
  const std::vector<Case> cases = {
      {"words without an assistant", false, std::string("What did Ana promise?"), TurnState::idle(),
       std::string(kNeedsAssistant), ListenRefusal::NoAssistant},
      {"silence without an assistant", false, fail(std::string(kNothingSaid)), TurnState::idle(),
       std::string(kNeedsAssistant), ListenRefusal::NoAssistant},
      {"nothing said", true, fail(std::string(kNothingSaid)), TurnState::idle(),
       std::string(kNothingSaid), ListenRefusal::NothingHeard},
      {"no microphone open", true, fail(std::string(kMicrophoneNotOpen)), TurnState::idle(),
       std::string(kMicrophoneNotOpen), std::nullopt},
      {"eight already waiting", true, std::string("And then?"), fail(too_many), too_many,
       ListenRefusal::TooManyWaiting},
  };
  bool written = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The assistant is written once and stays for the later cases, which is why the rows without
    // one must come first.
    if (c.set_up && !written) {
      write_assistant("Ada", folder.path().string());
      written = true;
    }
    ASSERT_EQ(c.set_up, written) << "cases without an assistant come first";
    listener->close_answer = c.heard;
    assistant->ask_answer = c.admission;
    assistant->forget_calls();
    const int closed_before = listener->closed;

    EXPECT_EQ(dispatch("agent_listen_stop").error(), c.error);
    // The listener is shared by the cases, so the count is compared with its value before the
    // release. One closing is due even without an assistant, or the microphone would stay open.
    EXPECT_EQ(listener->closed, closed_before + 1);
    const auto calls = assistant->calls();
    const bool shown_any = std::ranges::any_of(
        calls, [](const std::string& call) { return call.starts_with("show_listen_refusal"); });
    if (c.shown)
      EXPECT_EQ(std::ranges::count(calls, shown(*c.shown)), 1);
    else
      EXPECT_FALSE(shown_any);
    // Words reach the admission only with an assistant to answer them.
    EXPECT_EQ(asked().size(), c.set_up && c.heard ? 1u : 0u);
    // The count of closings must read zero again after a release that failed.
    EXPECT_EQ(state->assistant->press().closings().load(), 0u);
  }
}

TEST_F(AssistantListenStop, AHeardQuestionIsAskedWithTheHoldsTimesAndAnswersTheQueue) {
  const std::string id = write_assistant("Ada", folder.path().string());
  assistant->ask_answer = TurnState::running(TurnKind::Asked, 1);
  ASSERT_TRUE(dispatch("agent_listen_start", Json::object(), "agent-ear").ok);

  const auto answer = dispatch("agent_listen_stop", Json::object(), "agent-ear");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // A running turn with one question waiting is reported to the page as "queued" with "pending" 1.
  EXPECT_EQ(answer.value.dump(), R"({"kind":"queued","turn":"asked","pending":1})");
  EXPECT_EQ(asked(), (Calls{"ask_assistant(" + id + ", What did Ana promise?)"}));
  const std::optional<AskRequest> ask = assistant->last_ask;
  ASSERT_TRUE(ask && ask->held);
  EXPECT_FALSE(ask->after_meeting);
  ASSERT_TRUE(ask->held->key_down && ask->held->key_up);
  // Equal times are allowed, since two clock readings taken close together can be the same.
  EXPECT_LE(*ask->held->key_down, *ask->held->key_up);
  EXPECT_LE(*ask->held->key_up, ask->held->heard);
  {
    std::lock_guard lock(presence->mutex);
    // The start and the release together give exactly two wakes, both for use.
    EXPECT_EQ(presence->heard, (std::vector{PresenceReason::Used, PresenceReason::Used}));
  }

  // The hold's start was taken by its release: a second release has none.
  ASSERT_TRUE(dispatch("agent_listen_stop").ok);
  ASSERT_TRUE(assistant->last_ask && assistant->last_ask->held);
  // The words are still asked, because the listener's scripted answer does not depend on a start.
  // Only the key-down time is missing.
  EXPECT_FALSE(assistant->last_ask->held->key_down);
}

// A page that goes away mid-hold (a reload, a crash) takes its hold with it:
// the microphone it opened is closed, and holds begun elsewhere stay.
TEST_F(AssistantListenStop, APageThatGoesAwayMidHoldClosesTheMicrophoneItOpened) {
  vorma::testing::LogCapture logs;
  write_assistant("Ada", folder.path().string());
  ASSERT_TRUE(dispatch("agent_listen_start", Json::object(), "agent-ear").ok);
  ASSERT_EQ(listener->opened, 1);

  // The hold belongs to the page that began it, here "agent-ear", so another label must leave it
  // alone.
  end_hold_of_gone_page(app, "agent"); // another window's page
  // The ending is carried out on the runtime. Without draining it first, the zero below would pass
  // even if a closing were still on its way.
  app::testing::drain(runtime);
  EXPECT_EQ(listener->closed, 0);

  end_hold_of_gone_page(app, "agent-ear");
  app::testing::drain(runtime);
  EXPECT_EQ(listener->closed, 1);
  EXPECT_TRUE(logs.contains("[agent] hold to talk dropped: the agent-ear page went away"));
  EXPECT_TRUE(asked().empty()) << "what a dropped hold heard is not asked";
  // The next load of the same page has nothing left to end.
  end_hold_of_gone_page(app, "agent-ear");
  app::testing::drain(runtime);
  EXPECT_EQ(listener->closed, 1);

  // A hold released by its page is over: that page's later reload closes nothing more.
  ASSERT_TRUE(dispatch("agent_listen_start", Json::object(), "agent-ear").ok);
  ASSERT_TRUE(dispatch("agent_listen_stop", Json::object(), "agent-ear").ok);
  const int closed = listener->closed;
  // The label matches the page that began the hold, so a hold left behind by the release would
  // raise the count here.
  end_hold_of_gone_page(app, "agent-ear");
  app::testing::drain(runtime);
  EXPECT_EQ(listener->closed, closed);
}

TEST_F(AssistantListenStop, WithTheAssistantOffTheWordsAreDropped) {
  write_assistant("Ada", folder.path().string());
  switch_assistant(false);
  EXPECT_EQ(dispatch("agent_listen_stop").error(), kAssistantOff);
  // The microphone is closed although the words are refused. Checking the switch and returning
  // before the closing would leave it open.
  EXPECT_EQ(listener->closed, 1);
  EXPECT_TRUE(asked().empty());
}

TEST_F(AssistantListenStop, AClosingThatFaultsIsLoggedAndReadsAsAStoppedMicrophone) {
  write_assistant("Ada", folder.path().string());
  listener->close_fault = "the device vanished";
  vorma::testing::LogCapture logs;
  // The caller gets a fixed sentence. The fault's own text, "the device vanished", appears only in
  // the log.
  EXPECT_EQ(dispatch("agent_listen_stop").error(), "The microphone stopped working.");
  EXPECT_TRUE(asked().empty());
  EXPECT_EQ(std::ranges::count(assistant->calls(), shown(ListenRefusal::CouldNotListen)), 1);
  const auto lines = logs.lines();
  EXPECT_TRUE(std::ranges::any_of(lines, [](const auto& line) {
    return line.level == log::Level::Error && line.target == "agent_window::commands_listen" &&
           line.message == "agent: listen close panicked: the device vanished";
  }));
  // A closing that throws must bring the count back to zero just as one that returns does.
  EXPECT_EQ(state->assistant->press().closings().load(), 0u);
}

TEST_F(AssistantListenStop, InAMeetingTheHoldsMicrophoneLinesAreAskedAndNoMicrophoneCloses) {
  const std::string id = write_assistant("Ada", folder.path().string());
  auto parts = std::make_shared<WindowParts>();
  parts->core = std::make_shared<TurnCore>();
  parts->listening = make_listening(std::make_shared<testing::FakeListeningClock>());
  app.manage<WindowParts>(parts);
  {
    auto session = state->session->lock_session();
    // The id must match the "m1" that the heard lines carry, as it ties them to the meeting being
    // recorded.
    session->meeting_id = "m1";
  }
  const auto hear = [&](std::string source, std::string text) {
    // A failed ASSERT in a lambda leaves only the lambda, so the test would go on to the release.
    ASSERT_TRUE(
        note_heard_line(*parts, "m1", {.source = std::move(source), .text = std::move(text)}));
  };

  // The controller begins the press for the live meeting; the meeting hears the words.
  ASSERT_TRUE(begin_press(app, *parts));
  hear("microphone", "What did Ana");
  hear("system", "(the far side)");
  hear("microphone", "promise?");
  ASSERT_TRUE(dispatch("agent_listen_stop").ok);
  // Only lines from the microphone count as the user's words. "What did Ana" and "promise?" are
  // joined with one space, and the system line between them is left out.
  EXPECT_EQ(asked(), (Calls{"ask_assistant(" + id + ", What did Ana promise?)"}));
  EXPECT_EQ(listener->closed, 0);

  // A hold in which the user said nothing.
  assistant->forget_calls();
  // A new press starts with no lines. If the first hold's words were carried over, the release
  // below would ask them instead of refusing.
  ASSERT_TRUE(begin_press(app, *parts));
  hear("system", "Only the far side talks.");
  EXPECT_EQ(dispatch("agent_listen_stop").error(), kNothingSaid);
  EXPECT_TRUE(asked().empty());
  EXPECT_EQ(std::ranges::count(assistant->calls(), shown(ListenRefusal::NothingHeard)), 1);
  EXPECT_EQ(listener->closed, 0);
}

} // namespace
} // namespace vorma::app::agent_window
