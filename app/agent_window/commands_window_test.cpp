#include "app/agent_window/commands_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/agent_window/testing/recording_assistant.h"
#include "platform/shell/clipboard.h"

namespace vorma::app::agent_window {
namespace {

using Calls = std::vector<std::string>;

class CopiedText final : public shell::Clipboard {
public:
  Status write_text(std::string_view text) override {
    if (refusal) return fail(*refusal);
    written = std::string(text);
    return {};
  }
  std::string written;
  std::optional<std::string> refusal;
};

class AssistantWindowCommands : public testing::AssistantCommandTest {};

TEST_F(AssistantWindowCommands, WindowOperationsReachTheHostAndAnswerNull) {
  struct Case {
    const char* command;
    Json args;
    const char* reached;
  };
  const std::vector<Case> cases = {
      {"agent_ear_click", Json::object(), "ear_click"},
      {"agent_ear_drag", Json::object(), "ear_drag"},
      {"agent_ear_open", Json::object(), "ear_open"},
      {"agent_bubble_hide", Json::object(), "bubble_hide"},
      {"agent_bubble_height", {{"height", 412.5}}, "bubble_height(412.500000)"},
      {"agent_bubble_height", {{"height", 300}}, "bubble_height(300.000000)"},
      {"agent_stop_speaking", {{"id", "turn-2"}}, "stop_speaking(turn-2)"},
      {"agent_stop", Json::object(), "stop_current_turn"},
      {"agent_latch_stop", Json::object(), "latch_stop"},
      {"agent_hear", {{"id", "turn-3"}}, "hear_held_answer(turn-3)"},
      {"agent_start_over", Json::object(), "start_over"},
      {"agent_decide", {{"id", "ask-1"}, {"answer", "alwaysAllow"}}, "decide(ask-1, alwaysAllow)"},
      // Any other answer declines; the host reads it, the command passes it on.
      {"agent_decide", {{"id", "ask-2"}, {"answer", "decline"}}, "decide(ask-2, decline)"},
  };
  for (const Case& c : cases) {
    assistant->forget_calls();
    const auto answer = dispatch(c.command, c.args);
    EXPECT_TRUE(answer.ok) << c.command << ": " << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null()) << c.command;
    EXPECT_EQ(assistant->calls(), Calls{c.reached}) << c.command;
  }
}

TEST_F(AssistantWindowCommands, BadArgumentsFailBeforeTheHostIsAsked) {
  struct Case {
    const char* command;
    Json args;
    const char* error_start;
  };
  const std::vector<Case> cases = {
      {"agent_hear", Json::object(), "command agent_hear missing required key id"},
      {"agent_stop_speaking", {{"id", 7}}, "invalid args `id` for command `agent_stop_speaking`: "},
      {"agent_bubble_height", Json::object(),
       "command agent_bubble_height missing required key height"},
      {"agent_bubble_height",
       {{"height", "tall"}},
       "invalid args `height` for command `agent_bubble_height`: expected a number, got string"},
      {"agent_copy", Json::object(), "command agent_copy missing required key text"},
      {"agent_decide", {{"id", "ask-1"}}, "command agent_decide missing required key answer"},
      {"agent_decide", {{"answer", "allow"}}, "command agent_decide missing required key id"},
  };
  for (const Case& c : cases) {
    const auto answer = dispatch(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command;
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << c.command << ": " << answer.error();
  }
  EXPECT_TRUE(assistant->calls().empty());
}

TEST_F(AssistantWindowCommands, TheHostsRefusalsAreTheCommandsErrors) {
  assistant->hear_answer = fail("Another answer is waiting to be heard first.");
  assistant->start_over_answer =
      fail("The assistant is still working. Stop it first, then start over.");
  assistant->decide_answer = fail("That is no longer waiting for an answer.");
  EXPECT_EQ(dispatch("agent_hear", {{"id", "turn-1"}}).error(),
            "Another answer is waiting to be heard first.");
  EXPECT_EQ(dispatch("agent_start_over").error(),
            "The assistant is still working. Stop it first, then start over.");
  EXPECT_EQ(dispatch("agent_decide", {{"id", "ask-9"}, {"answer", "allow"}}).error(),
            "That is no longer waiting for an answer.");
}

TEST_F(AssistantWindowCommands, WhileOffTheGuardedOnesRefuseAndTheQueriesAnswerEmpty) {
  assistant->look_answer = OrderedJson::object({{"line", "thinking"}});
  assistant->consent_answer = OrderedJson::object({{"id", "ask-1"}});
  switch_assistant(false);
  EXPECT_EQ(dispatch("agent_start_over").error(), kAssistantOff);
  EXPECT_EQ(dispatch("agent_decide", {{"id", "ask-1"}, {"answer", "allow"}}).error(),
            kAssistantOff);
  EXPECT_EQ(dispatch("agent_hear", {{"id", "turn-1"}}).error(), kAssistantNotAvailable);
  EXPECT_TRUE(dispatch("agent_ear_look").value.is_null());
  EXPECT_TRUE(dispatch("agent_waiting_consent").value.is_null());
  EXPECT_EQ(dispatch("agent_turn_state").value, turn_state_json(TurnState::idle()));
  EXPECT_EQ(dispatch("agent_can_listen").value, false);
  EXPECT_TRUE(assistant->calls().empty());
}

TEST_F(AssistantWindowCommands, QueriesAnswerWhatTheHostHolds) {
  EXPECT_TRUE(dispatch("agent_ear_look").value.is_null());
  assistant->look_answer = OrderedJson::object({{"line", "thinking"}});
  EXPECT_EQ(dispatch("agent_ear_look").value.dump(), R"({"line":"thinking"})");

  // An empty waiting list is null.
  EXPECT_TRUE(dispatch("agent_waiting_consent").value.is_null());
  assistant->consent_answer = OrderedJson::object({{"id", "ask-1"}, {"queued", 2}});
  EXPECT_EQ(dispatch("agent_waiting_consent").value.dump(), R"({"id":"ask-1","queued":2})");

  assistant->state_answer = TurnState::running(TurnKind::Addressed, 3);
  EXPECT_EQ(dispatch("agent_turn_state").value,
            turn_state_json(TurnState::running(TurnKind::Addressed, 3)));

  EXPECT_EQ(dispatch("agent_can_listen").value, true);
  listener->listening_possible = false;
  EXPECT_EQ(dispatch("agent_can_listen").value, false);
}

TEST_F(AssistantWindowCommands, VoicesListThePackMarkingTheIdentitysVoice) {
  assistant->voices_answer = std::vector<VoiceChoice>{{"amy", "Amy", false}, {"bo", "Bo", true}};
  // No identity: no voice to mark.
  const auto without = dispatch("agent_voices");
  ASSERT_TRUE(without.ok);
  EXPECT_EQ(
      without.value.dump(),
      R"([{"name":"amy","label":"Amy","chosen":false},{"name":"bo","label":"Bo","chosen":true}])");

  set_up_assistant();
  (void)dispatch("agent_voices");
  settings::Settings voiced = *state->settings->snapshot();
  voiced.agents.identity->voice = "bo";
  use_settings(voiced);
  (void)dispatch("agent_voices");
  EXPECT_EQ(assistant->calls(),
            (Calls{"list_voice_pack(none)", "list_voice_pack(none)", "list_voice_pack(bo)"}));

  assistant->voices_answer = fail("no voice pack is installed");
  EXPECT_EQ(dispatch("agent_voices").error(), "no voice pack is installed");
}

TEST_F(AssistantWindowCommands, CopyWritesTheTextToTheClipboard) {
  EXPECT_EQ(dispatch("agent_copy", {{"text", "x"}}).error(),
            "The clipboard is not available: this session has no display.");

  auto clipboard = std::make_shared<CopiedText>();
  app.manage<shell::Clipboard>(clipboard);
  const auto copied = dispatch("agent_copy", {{"text", "Ana said “yes”.\nTwice."}});
  ASSERT_TRUE(copied.ok) << copied.value.dump();
  EXPECT_TRUE(copied.value.is_null());
  EXPECT_EQ(clipboard->written, "Ana said “yes”.\nTwice.");

  clipboard->refusal = "Failed to own the clipboard: no display";
  EXPECT_EQ(dispatch("agent_copy", {{"text", "y"}}).error(),
            "Failed to own the clipboard: no display");
}

TEST_F(AssistantWindowCommands, TheProfileIsTheAssistantThatAppliesNow) {
  EXPECT_TRUE(dispatch("agent_profile").value.is_null());

  set_up_assistant();
  const auto profile = dispatch("agent_profile");
  ASSERT_TRUE(profile.ok);
  ASSERT_TRUE(profile.value.is_object()) << profile.value.dump();
  EXPECT_EQ(profile.value["id"], "ws-1");
  EXPECT_EQ(profile.value["name"], "Ada");
  EXPECT_EQ(profile.value["backend"], "claudeCode");
  EXPECT_EQ(profile.value["mode"], "onAddress");
  EXPECT_EQ(profile.value["workspaceName"], "tmp");
}

TEST_F(AssistantWindowCommands, SpeakingFollowsTheAssistantThatAppliesNow) {
  EXPECT_FALSE(current_agent_speaks(app));
  set_up_assistant();
  EXPECT_TRUE(current_agent_speaks(app));
  settings::Settings quiet = *state->settings->snapshot();
  quiet.agents.identity->speaks = false;
  use_settings(quiet);
  EXPECT_FALSE(current_agent_speaks(app));

  shell::testing::FakeShell bare_shell;
  AppHandle bare{bare_shell, runtime};
  EXPECT_FALSE(current_agent_speaks(bare));
}

TEST_F(AssistantWindowCommands, WithoutTheAssistantInTheStateTheCommandLayerRefuses) {
  state->assistant.reset();
  for (const char* command : {"agent_ear_click", "agent_turn_state", "agent_can_listen",
                              "agent_voices", "agent_profile"}) {
    EXPECT_EQ(dispatch(command).error(),
              "state not managed for field `assistant` on command `" + std::string(command) + "`");
  }
  EXPECT_EQ(dispatch("agent_copy", {{"text", "x"}}).error(),
            "state not managed for field `assistant` on command `agent_copy`");
}

} // namespace
} // namespace vorma::app::agent_window
