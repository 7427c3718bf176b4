/*
 * Drives the windows' controller through its ask and switch-check calls, with fake turns in place
 * of real ones. A question goes in through the fixture's ask, and its effect is read from the
 * returned turn state, the active workspace in the settings, the offers the fake shell recorded
 * and the runs that began. Runs and emitted events add up over a test, so later counts include
 * those of earlier steps. A turn left running makes the next question queue, which is why some
 * tests end their turns midway.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent_window/host/question_kind.h"
#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/transcript_tap.h"
#include "app/agent_window/window/switching.h"
#include "app/agent_window/windows_host.h"
#include "app/frame/testing/runtime_drain.h"
#include "app/settings/testing/command_fixture.h"

namespace vorma::app::agent_window {
namespace {

using testing::DriveThreads;
using testing::FakeKind;
using testing::FakeRuns;
using testing::RecordedEvents;

// The line says "research" while the workspace is named "Research", so a match must not depend on
// case.
constexpr const char* kSwitchLine = "Ada, switch to research";

settings::AgentProfile ada_in(std::string workspace_id) {
  settings::AgentProfile profile;
  profile.workspace_id = std::move(workspace_id);
  profile.name = "Ada";
  return profile;
}

RequestAsker on(AskerChannel channel) { return {.label = "Ana", .channel = channel}; }

// The windows' controller over fake turns, behind a real gate, in a
// registered state: Ada works in "ws-1" (active) beside "ws-2", "Research".
class AskTest : public settings::testing::SettingsCommandTest {
protected:
  // The order matters: the fake runs need the controller's core, and the fake kind needs the runs.
  // The kind callback may still be set first, because it reads the member through `this` when a
  // question is asked. The host's factory returns this same controller, so code that goes through
  // the registered state and calls made directly on the controller meet in one object.
  AskTest() {
    AssistantCore::Parts parts;
    parts.events = events;
    parts.make_kind = [this](AppHandle&, const settings::AgentProfile&,
                             std::optional<ReplyTicket>) { return kind; };
    parts.start_task = drives.starter();
    controller = std::make_shared<AssistantWindows>(std::make_shared<WakeSignal>(), parts);
    runs = std::make_unique<FakeRuns>(controller->core()->run);
    kind = std::make_shared<FakeKind>(app, events, *runs);
    controller->attach(app);
    state->assistant =
        AssistantHost::create(std::make_shared<NoDictationRefusal>(), {true, true},
                              [this](std::shared_ptr<AssistantDictationView>,
                                     std::shared_ptr<WakeSignal>) { return controller; });
    app.register_state(state);
    use_agents();
  }
  // Runs still held are released before the join, which waits for the drives, and the runtime goes
  // down only after the drives have ended.
  ~AskTest() override {
    runs->release_all();
    drives.join();
    runtime.shutdown();
  }

  // `research` is the second workspace as the test wants it.
  void use_agents(settings::AgentWorkspace research = plain_research()) {
    // Each call replaces the agents' settings whole and makes "ws-1" active again, so a test can
    // undo an earlier switch by calling it.
    settings::AgentSettings agents;
    agents.identity = settings::AgentIdentity{};
    agents.identity->name = "Ada";
    agents.workspaces = {settings::testing::workspace("ws-1", "/tmp/one"), std::move(research)};
    agents.active_id = "ws-1";
    use_settings(with_agents(std::move(agents)));
  }
  static settings::AgentWorkspace plain_research() {
    return settings::testing::workspace("ws-2", "/tmp/two", {}, "Research");
  }
  static settings::AgentWorkspace research_with_bash() {
    auto research = plain_research();
    research.tools = {settings::WorkspaceTool::Bash};
    return research;
  }

  // Draining the runtime lets a switch that was started finish before the test looks at the
  // settings. The answer is taken before that, so it shows the turn state as the call returned it.
  Result<TurnState> ask(std::string question, std::optional<RequestAsker> addressed,
                        bool held = false) {
    AskRequest request{ada_in("ws-1"), std::move(question)};
    request.addressed = std::move(addressed);
    if (held)
      request.held = HeldToTalk{std::nullopt, std::nullopt, std::chrono::steady_clock::now()};
    auto answer = controller->ask_assistant(app, request);
    app::testing::drain(runtime);
    return answer;
  }
  std::vector<std::string> offers() const {
    std::vector<std::string> out;
    for (const auto& e : shell.emitted())
      if (e.event == "agent:switch-offer") out.push_back(e.text.value_or(""));
    return out;
  }
  // Lets the turns go once `started` runs have begun (a stop before a run
  // holds its child would miss it), and waits for their drives.
  void end_turns(std::size_t started) {
    // A failed ASSERT here leaves only this helper; the test that called it goes on.
    ASSERT_TRUE(runs->wait_started(started));
    controller->stop_current_turn(app);
    drives.join();
  }
  BubbleState& bubble() { return *controller->window_parts()->bubble; }

  std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
  DriveThreads drives;
  std::shared_ptr<AssistantWindows> controller;
  std::unique_ptr<FakeRuns> runs;
  std::shared_ptr<FakeKind> kind;
};

// Plain research has no tools that "ws-1" lacks, so a switch needs no consent and no offer is
// sent. The held case has no addressed asker, yet it counts as the user's own voice; the typed one
// has no asker at all, so neither the switch nor the cancel is tried.
TEST_F(AskTest, OnlyTheUsersOwnVoiceSwitchesWorkspacesBySpeech) {
  struct Case {
    const char* name;
    std::optional<RequestAsker> addressed;
    bool held;
    bool switches;
  };
  const Case cases[] = {
      {"addressed from the microphone", on(AskerChannel::Microphone), false, true},
      {"held to talk", std::nullopt, true, true},
      {"addressed from the call", on(AskerChannel::Call), false, false},
      {"typed into the bubble", std::nullopt, false, false},
  };
  std::size_t questions = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_agents();
    const auto asked = ask(kSwitchLine, c.addressed, c.held);
    ASSERT_TRUE(asked) << asked.error().message;
    // A switch starts no turn, so the state is still idle; a line taken as a question is already
    // working.
    EXPECT_EQ(asked->kind, c.switches ? TurnState::Kind::Idle : TurnState::Kind::Working);
    EXPECT_EQ(now().agents.active_id, c.switches ? "ws-2" : "ws-1");
    // Only questions start runs, and the count is never reset: the call case waits for 1 run, the
    // typed case for 2.
    if (!c.switches) end_turns(++questions);
  }
  EXPECT_TRUE(offers().empty());
}

// Bash is a tool "ws-1" does not have, so the switch carries a grant sentence and must wait for a
// click.
TEST_F(AskTest, ASwitchThatWidensWhatTheAssistantMayDoIsOfferedNotMade) {
  use_agents(research_with_bash());
  ASSERT_TRUE(ask(kSwitchLine, on(AskerChannel::Microphone)));
  EXPECT_EQ(now().agents.active_id, "ws-1");
  EXPECT_TRUE(runs->started().empty());
  EXPECT_EQ(offers(), std::vector<std::string>{
                          R"({"workspaceId":"ws-2","name":"Research",)"
                          R"("grants":"It would be able to run commands, asking first."})"});
  // Unseen, the ear points to it, and the bubble counts as brought up.
  EXPECT_EQ(bubble().notice, (EarNotice{5, std::nullopt}));
  EXPECT_TRUE(bubble().notice_pending.load());
  EXPECT_TRUE(bubble().up.load());

  // Seen on the bubble, the offer is all.
  bubble().notice.reset();
  // The first offer's marks are cleared by hand, so that any set after this come from the second
  // one.
  bubble().notice_pending = false;
  bubble().up = false;
  bubble().shown = true;
  ASSERT_TRUE(ask(kSwitchLine, on(AskerChannel::Microphone)));
  // Two offers in all: the unseen one from before and this one.
  EXPECT_EQ(offers().size(), 2u);
  EXPECT_FALSE(bubble().notice);
  EXPECT_FALSE(bubble().up.load());
}

// The first question becomes the running turn, so the later two wait behind it, and the second to
// wait brings the pending count to 2. The spoken cancel names no workspace, so it passes the
// switch check and reaches the cancel check.
TEST_F(AskTest, ACancelFromTheUsersOwnVoiceStopsTheTurn) {
  ASSERT_TRUE(ask("What did Ana say?", std::nullopt));
  ASSERT_TRUE(runs->wait_started(1));

  // Said by someone on the call, or typed, the words are a question.
  auto queued = ask("Ada, stop", on(AskerChannel::Call));
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->kind, TurnState::Kind::Queued);
  queued = ask("Ada, stop", std::nullopt);
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->pending, 2u);

  const auto stopped = ask("Ada, stop", on(AskerChannel::Microphone));
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->kind, TurnState::Kind::Stopped);
  EXPECT_TRUE(runs->wait_ended("turn-1"));
  drives.join();
  EXPECT_EQ(runs->started().size(), 1u) << "the waiting questions never ran";

  // With nothing running, a cancel changes nothing.
  const auto idle = ask("okay stop Ada", std::nullopt, /*held=*/true);
  ASSERT_TRUE(idle);
  EXPECT_EQ(idle->kind, TurnState::Kind::Stopped);
  EXPECT_EQ(runs->started().size(), 1u);
}

// The check compares the sentence the user was shown with one built afresh from the current
// settings. Equal sentences let the switch go ahead without a new offer.
TEST_F(AskTest, AConfirmedSwitchGoesAheadOnlyWhenTheOfferStillHolds) {
  use_agents(research_with_bash());
  const std::string shown = "It would be able to run commands, asking first.";
  EXPECT_EQ(controller->switch_target_check(app, "ws-2", shown), true);
  EXPECT_TRUE(offers().empty());

  // The folder's permissions grew after the offer was shown: a fresh offer, no switch.
  auto wider = research_with_bash();
  // Running commands without asking changes the sentence, so the old confirmation no longer fits
  // it.
  wider.commands = settings::WorkspaceCommands::JustRun;
  use_agents(wider);
  EXPECT_EQ(controller->switch_target_check(app, "ws-2", shown), false);
  EXPECT_EQ(offers(), std::vector<std::string>{R"({"workspaceId":"ws-2","name":"Research",)"
                                               R"("grants":"It would run commands without )"
                                               R"(asking."})"});

  // Nothing to add any more: whatever was shown, the switch may go ahead.
  use_agents();
  EXPECT_EQ(controller->switch_target_check(app, "ws-2", shown), true);
  // Moving to the workspace already in use adds nothing, so even an empty confirmation passes.
  EXPECT_EQ(controller->switch_target_check(app, "ws-1", ""), true);
}

// Each case stops at a different check: a workspace id not in the list, settings with no identity
// and so no current agent, and a handle on which no state was registered.
TEST_F(AskTest, ASwitchThatCannotBeCheckedSaysWhy) {
  EXPECT_EQ(controller->switch_target_check(app, "ws-9", "").error().message, kFolderGone);

  // "ws-2" does exist here, so the error can come only from the lack of an agent.
  settings::AgentSettings nobody;
  nobody.workspaces = {plain_research()};
  nobody.active_id = "ws-2";
  use_settings(with_agents(nobody));
  EXPECT_EQ(controller->switch_target_check(app, "ws-2", "").error().message, kNowhereToWork);

  AppHandle bare{shell, runtime};
  EXPECT_EQ(controller->switch_target_check(bare, "ws-2", "").error().message,
            kAssistantNotAvailable);
  EXPECT_TRUE(offers().empty());
}

// The tap marks a line from others as coming from the call, and that alone moves its access from
// Normal to AskFirst.
TEST_F(AskTest, ALineFromAnotherVoiceRunsWithEveryCommandAskedFirst) {
  TapQuestion question{"Ada, delete the old notes", {}, /*others=*/true};
  run_transcript_tap(app, ada_in("ws-1"), question);
  ASSERT_TRUE(runs->wait_started(1));
  const TurnRequest far_side = runs->started()[0];
  ASSERT_TRUE(far_side.asker);
  EXPECT_EQ(far_side.asker->channel, AskerChannel::Call);
  EXPECT_EQ(far_side.kind, TurnKind::Addressed);
  EXPECT_EQ(access_for(far_side), AccessLevel::AskFirst);
  // The first turn must end here, or the next line would queue behind it and the wait for a second
  // run would fail.
  end_turns(1);

  question.others = false;
  question.text = "Ada, list the notes";
  run_transcript_tap(app, ada_in("ws-1"), question);
  ASSERT_TRUE(runs->wait_started(2));
  // Index 1 is the second run, since the first stays in the list. The fixture's destructor ends
  // this turn.
  EXPECT_EQ(access_for(runs->started()[1]), AccessLevel::Normal);
}

} // namespace
} // namespace vorma::app::agent_window
