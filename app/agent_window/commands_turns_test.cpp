/*
 * Checks the order in which the question and next-step commands refuse, and what they pass to the
 * host when they do not. The recording assistant gives scripted answers and lists the calls that
 * reach it, so an empty list proves that a refusal came earlier. Arguments fail first, then the
 * switch, then the missing assistant, and last come the host's own refusals.
 */
#include "app/agent_window/commands_turns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/agent_window/resolve.h"
#include "app/agent_window/testing/recording_assistant.h"

namespace vorma::app::agent_window {
namespace {

using Calls = std::vector<std::string>;

class AssistantTurnCommands : public testing::AssistantCommandTest {};

TEST_F(AssistantTurnCommands, BadArgumentsFailBeforeTheHostIsAsked) {
  set_up_assistant();
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // A null question is treated as a missing one, and an argument under another command's key does
  // not count.
  const std::vector<Case> cases = {
      {"agent_ask", Json::object(), "command agent_ask missing required key question"},
      {"agent_ask", {{"question", nullptr}}, "command agent_ask missing required key question"},
      {"agent_ask_again", {{"question", "x"}}, "command agent_ask_again missing required key id"},
      {"agent_do_next_step", Json::object(), "command agent_do_next_step missing required key id"},
      {"agent_skip_next_step", Json::object(),
       "command agent_skip_next_step missing required key id"},
      {"agent_say_again", Json::object(), "command agent_say_again missing required key id"},
  };
  for (const Case& c : cases) {
    const auto answer = dispatch(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), c.error);
  }
  const auto wrong_type = dispatch("agent_ask", {{"question", 3}});
  EXPECT_FALSE(wrong_type.ok);
  // A value of the wrong type has its own message, separate from a missing key. Only its start is
  // compared, because the rest is the parser's detail.
  EXPECT_TRUE(wrong_type.error().starts_with("invalid args `question` for command `agent_ask`: "))
      << wrong_type.error();
  EXPECT_TRUE(assistant->calls().empty());
}

TEST_F(AssistantTurnCommands, WhileOffQuestionsAndStepsAreRefusedBeforeAnAssistantIsLookedFor) {
  // No identity either: the off text still comes first.
  switch_assistant(false);
  struct Case {
    const char* command;
    Json args;
  };
  // The commands for doing and skipping a step do not check the switch themselves, so their
  // refusal comes from the host, before the call is recorded. Asking is stopped earlier, in the
  // command.
  for (const Case& c :
       {Case{"agent_ask", {{"question", "What did Ana say?"}}},
        Case{"agent_ask_again", {{"id", "turn-1"}}}, Case{"agent_do_next_step", {{"id", "step-1"}}},
        Case{"agent_skip_next_step", {{"id", "step-1"}}}}) {
    const auto answer = dispatch(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_EQ(answer.error(), kAssistantOff) << c.command;
  }
  EXPECT_TRUE(assistant->calls().empty());
}

TEST_F(AssistantTurnCommands, NextStepsAndSayingAgainStillReachTheHostWhileOff) {
  switch_assistant(false);
  // The answer is an array with one card, and the command must return it unchanged.
  assistant->steps_answer = OrderedJson::array({{{"id", "step-1"}}});
  assistant->say_again_answer = fail("Another answer is waiting to be heard first.");

  const auto steps = dispatch("agent_next_steps");
  ASSERT_TRUE(steps.ok);
  EXPECT_EQ(steps.value.dump(), R"([{"id":"step-1"}])");

  const auto again = dispatch("agent_say_again", {{"id", "turn-4"}});
  EXPECT_EQ(again.error(), "Another answer is waiting to be heard first.");
  // Both calls reached the host although the assistant is off. The second one failed with the
  // host's own text and not with the text for being off.
  EXPECT_EQ(assistant->calls(), (Calls{"next_steps", "say_again(turn-4)"}));
}

TEST_F(AssistantTurnCommands, WithoutAnIdentityOrAWorkspaceQuestionsNeedAnAssistant) {
  settings::AgentSettings identity_only;
  identity_only.identity = settings::AgentIdentity{};
  identity_only.identity->name = "Ada";
  settings::AgentSettings workspace_only;
  workspace_only.workspaces.push_back(settings::testing::workspace("ws-1", "/tmp"));
  workspace_only.active_id = "ws-1";
  // The copy gets an identity and keeps its workspace "ws-1", but its active id names a workspace
  // that does not exist. The command must refuse and not fall back to the one that is there.
  settings::AgentSettings active_gone = workspace_only;
  active_gone.identity = identity_only.identity;
  active_gone.active_id = "ws-removed";

  // Each of the four settings lacks one part or more: both, the workspace, the identity, or a
  // valid active id. The user gets the same text for each.
  for (const auto& agents :
       {settings::AgentSettings{}, identity_only, workspace_only, active_gone}) {
    use_settings(with_agents(agents));
    EXPECT_EQ(dispatch("agent_ask", {{"question", "Hello?"}}).error(), kNeedsAssistant);
    EXPECT_EQ(dispatch("agent_ask_again", {{"id", "turn-1"}}).error(), kNeedsAssistant);
  }
  EXPECT_TRUE(assistant->calls().empty());
}

TEST_F(AssistantTurnCommands, QuestionsReachTheHostForTheActiveAssistant) {
  set_up_assistant();
  const auto asked = dispatch("agent_ask", {{"question", "What did Ana say?"}});
  ASSERT_TRUE(asked.ok) << asked.value.dump();
  // The expected value is built with the same function the command uses, so this checks which turn
  // state is passed on and not its JSON form.
  EXPECT_EQ(asked.value, turn_state_json(TurnState::working(TurnKind::Asked)));

  const auto again = dispatch("agent_ask_again", {{"id", "turn-3"}});
  ASSERT_TRUE(again.ok) << again.value.dump();
  EXPECT_EQ(again.value, turn_state_json(TurnState::running(TurnKind::Asked, 2)));

  // The profile is recorded by its workspace id, which shows that the active workspace was chosen.
  // The question and the turn id arrive unchanged.
  EXPECT_EQ(assistant->calls(),
            (Calls{"ask_assistant(ws-1, What did Ana say?)", "ask_again(ws-1, turn-3)"}));
}

TEST_F(AssistantTurnCommands, TheHostsRefusalsAreTheCommandsErrors) {
  set_up_assistant();
  // An assistant is set up and switched on, so the earlier checks pass and these texts can only
  // come from the host.
  assistant->ask_answer = fail("Too many questions are already waiting. Let it catch up first.");
  assistant->again_answer = fail("That question is no longer here to ask again.");
  assistant->step_answer = fail("That step is from an earlier meeting.");
  assistant->skip_answer = fail("That step isn't there to act on any more.");
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  for (const Case& c :
       {Case{"agent_ask",
             {{"question", "Again?"}},
             "Too many questions are already waiting. Let it catch up first."},
        Case{
            "agent_ask_again", {{"id", "turn-9"}}, "That question is no longer here to ask again."},
        Case{"agent_do_next_step", {{"id", "step-2"}}, "That step is from an earlier meeting."},
        Case{"agent_skip_next_step",
             {{"id", "step-2"}},
             "That step isn't there to act on any more."}}) {
    const auto answer = dispatch(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    // The host's sentence must arrive word for word, with no prefix from the command.
    EXPECT_EQ(answer.error(), c.error);
  }
}

TEST_F(AssistantTurnCommands, StepsAreDoneAndSkippedByTheirIds) {
  // A next step names its own workspace: no assistant of the moment is needed.
  const auto done = dispatch("agent_do_next_step", {{"id", "step-1"}});
  ASSERT_TRUE(done.ok);
  EXPECT_EQ(done.value, turn_state_json(TurnState::working(TurnKind::Proposed)));

  const auto skipped = dispatch("agent_skip_next_step", {{"id", "step-2"}});
  ASSERT_TRUE(skipped.ok);
  // Skipping returns JSON null where doing a step returns a turn state, because a skip starts no
  // turn.
  EXPECT_TRUE(skipped.value.is_null()) << skipped.value.dump();

  const auto said = dispatch("agent_say_again", {{"id", "turn-5"}});
  ASSERT_TRUE(said.ok);
  EXPECT_TRUE(said.value.is_null());
  EXPECT_EQ(assistant->calls(),
            (Calls{"do_next_step(step-1)", "skip_next_step(step-2)", "say_again(turn-5)"}));
}

TEST_F(AssistantTurnCommands, BeforeTheStateIsRegisteredTheCommandLayerRefuses) {
  // This handle has no registered state. The commands are called directly because the dispatcher
  // of the fixture is tied to the handle that has one.
  shell::testing::FakeShell bare_shell;
  AppHandle bare{bare_shell, runtime};
  // The question is valid on purpose: arguments are read before the state, so a missing one would
  // hide the error expected here.
  CommandContext ask("agent_ask", {{"question", "Hi"}}, "agent", bare);
  EXPECT_EQ(agent_ask_command(ask).error().message,
            "state not managed for field `state` on command `agent_ask`");

  // The state itself is still registered, so the error names the field `assistant` and not
  // `state`. The command chosen takes no argument, which makes the host the first thing it can
  // fail on.
  state->assistant.reset();
  CommandContext steps("agent_next_steps", Json::object(), "agent", app);
  EXPECT_EQ(agent_next_steps_command(steps).error().message,
            "state not managed for field `assistant` on command `agent_next_steps`");
}

} // namespace
} // namespace vorma::app::agent_window
