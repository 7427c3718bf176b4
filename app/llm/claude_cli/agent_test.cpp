/*
 * Checks the Claude Code table without starting the command: its constants, the full argument list
 * for a range of policies, and the message for standard input. Argument lists are compared whole
 * and in order, so a flag that moves, repeats or disappears fails the test. Two helpers keep the
 * cases short: `with_tail` adds the closing arguments that every run shares, and `with_tools`
 * turns a policy into one for a run with tools.
 */
#include "app/llm/claude_cli/agent.h"

#include <gtest/gtest.h>

#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {
namespace {

using namespace cli_agent;
using Args = std::vector<std::string>;

// Written out here instead of being taken from the code under test, so a change to the common
// arguments has to be made in both places.
const Args kTail = {"--no-session-persistence",  "--setting-sources", "",
                    "--output-format",           "stream-json",       "--verbose",
                    "--include-partial-messages"};

// Takes the list by value, so the shared tail is appended to a copy and the constant stays as it
// is.
Args with_tail(Args head) {
  head.insert(head.end(), kTail.begin(), kTail.end());
  return head;
}

// Sets the kind last, over whatever the caller passed, so a case needs to name only the fields it
// is about. Without this helper a default policy takes the branch with no tools.
RunPolicy with_tools(RunPolicy policy = {}) {
  policy.kind = RunKind::AgentWithTools;
  return policy;
}

TEST(ClaudeCodeTable, ConstantsAndThinkingSwitch) {
  const CliAgent& agent = claude_code_agent();
  EXPECT_EQ(agent.command(), "claude");
  EXPECT_EQ(agent.label(), "Claude Code");
  EXPECT_EQ(agent.default_model(), "claude-sonnet-5");
  EXPECT_TRUE(agent.system_prompt_in_file());
  // Only the off state sets a variable; with thinking on the list of pairs is empty, and the
  // effort argument tested below does the work.
  EXPECT_EQ(agent.env(false), (EnvPairs{{"MAX_THINKING_TOKENS", "0"}}));
  EXPECT_EQ(agent.env(true), EnvPairs{});
}

TEST(ClaudeCommandLine, ArgumentListsByPolicy) {
  // Shared by two cases with opposite outcomes: the run without tools ignores all three fields,
  // and the ask-mode run uses the tool name and the file but drops the allow rule.
  ToolGrants grants{.allowed_tools = {"mcp__vorma-library__get-meeting"},
                    .allow_rules = {"Bash(git status)"},
                    .mcp_config = "/tmp/run/mcp.json"};
  struct Case {
    const char* name;
    std::optional<std::string> model;
    bool thinking;
    RunPolicy policy;
    std::optional<ToolGrants> grants;
    // The complete expected list, including the empty strings that stand as arguments of their
    // own.
    Args expected;
  };
  // Reading a case against the code: each command grant adds one `Bash`, so a, b and c give three;
  // web search shows up twice, first among the tools and then in the allowed list, where it comes
  // before the granted names. Ask mode adds the structured input format although `stream_input` is
  // off, and the last case shows the reverse, a stream without questions.
  const Case cases[] = {
      {"plain completion, thinking off",
       "m1",
       false,
       {},
       std::nullopt,
       with_tail({"-p", "--system-prompt-file", "{vorma-system-prompt-file}", "--model", "m1",
                  "--tools", "", "--strict-mcp-config"})},
      {"thinking on, no model",
       std::nullopt,
       true,
       {},
       std::nullopt,
       with_tail({"-p", "--system-prompt-file", "{vorma-system-prompt-file}", "--effort", "medium",
                  "--tools", "", "--strict-mcp-config"})},
      {"kind 1 ignores every other field and the grants",
       "m1",
       false,
       {.kind = RunKind::AgentWithoutTools,
        .ask_mode = AskMode::Ask,
        .stream_input = true,
        .allow_edits = true,
        .web_search = true,
        .command_grants = {"git"}},
       grants,
       with_tail({"-p", "--system-prompt-file", "{vorma-system-prompt-file}", "--model", "m1",
                  "--tools", "", "--strict-mcp-config"})},
      {"tools, nothing granted", "m1", false, with_tools(), std::nullopt,
       with_tail({"-p", "--system-prompt-file", "{vorma-system-prompt-file}", "--model", "m1",
                  "--tools", "Read", "Grep", "Glob", "--strict-mcp-config", "--permission-mode",
                  "acceptEdits", "--restricted", "--permission-prompts", "none"})},
      {"edits, three command grants, web search, bypass", "m1", true,
       with_tools({.ask_mode = AskMode::Bypass,
                   .allow_edits = true,
                   .web_search = true,
                   .command_grants = {"a", "b", "c"}}),
       std::nullopt,
       with_tail({"-p",
                  "--system-prompt-file",
                  "{vorma-system-prompt-file}",
                  "--model",
                  "m1",
                  "--effort",
                  "medium",
                  "--tools",
                  "Read",
                  "Grep",
                  "Glob",
                  "Edit",
                  "Write",
                  "Bash",
                  "Bash",
                  "Bash",
                  "WebSearch",
                  "--allowedTools",
                  "WebSearch",
                  "--strict-mcp-config",
                  "--permission-mode",
                  "bypassPermissions",
                  "--permission-prompts",
                  "none"})},
      {"ask mode drops the allow rules and forces stream-json input", "m1", false,
       with_tools({.ask_mode = AskMode::Ask, .web_search = true}), grants,
       with_tail({"-p",
                  "--system-prompt-file",
                  "{vorma-system-prompt-file}",
                  "--model",
                  "m1",
                  "--tools",
                  "Read",
                  "Grep",
                  "Glob",
                  "WebSearch",
                  "--mcp-config",
                  "/tmp/run/mcp.json",
                  "--allowedTools",
                  "WebSearch",
                  "mcp__vorma-library__get-meeting",
                  "--strict-mcp-config",
                  "--permission-mode",
                  "acceptEdits",
                  "--restricted",
                  "--settings",
                  R"({"permissions":{"ask":["Bash"]}})",
                  "--permission-prompts",
                  "host",
                  "--permission-prompt-tool",
                  "stdio",
                  "--input-format",
                  "stream-json"})},
      {"grants without an MCP file still reach the allowed list; stream input", "m1", false,
       with_tools({.stream_input = true}),
       ToolGrants{.allowed_tools = {"Read"}, .allow_rules = {"Bash(ls)"}},
       with_tail({"-p",
                  "--system-prompt-file",
                  "{vorma-system-prompt-file}",
                  "--model",
                  "m1",
                  "--tools",
                  "Read",
                  "Grep",
                  "Glob",
                  "--allowedTools",
                  "Read",
                  "Bash(ls)",
                  "--strict-mcp-config",
                  "--permission-mode",
                  "acceptEdits",
                  "--restricted",
                  "--permission-prompts",
                  "none",
                  "--input-format",
                  "stream-json"})},
  };
  // Goes through the agent's virtual method and not the free function, so the forwarding between
  // them is tested too. The case name is printed on failure, since the lists look much alike.
  for (const Case& c : cases)
    EXPECT_EQ(claude_code_agent().command_line(c.model, c.thinking, c.policy, c.grants), c.expected)
        << c.name;
}

TEST(ClaudeCommandLine, AnMcpPathThatIsNoUtf8IsRepaired) {
  // The byte FF cannot occur in UTF-8. It is replaced by U+FFFD, whose three bytes are EF BF BD,
  // and the rest of the path stays as it was.
  const auto args = claude_command_line(
      "m", false, with_tools(), ToolGrants{.mcp_config = std::string("/tmp/\xFF/mcp.json")});
  const auto at = std::find(args.begin(), args.end(), "--mcp-config");
  // Stops the test when the flag is missing, because the next line reads the element after it.
  ASSERT_NE(at, args.end());
  EXPECT_EQ(*(at + 1), "/tmp/\xEF\xBF\xBD/mcp.json");
}

TEST(ClaudeStdinMessage, PlainTextUnlessTheRunTakesStreamJson) {
  const CliAgent& agent = claude_code_agent();
  // Holds quotes, a line break and a tab, the characters that JSON must escape and plain text must
  // leave alone.
  const std::string user = "say \"hi\"\nthen\tstop";
  EXPECT_EQ(agent.stdin_message("system", user, {}), user);
  // stream_input alone matters only with tools.
  EXPECT_EQ(agent.stdin_message("system", user, {.stream_input = true}), user);
  // Tools alone do not change the format; the run must also ask questions or stream its input.
  EXPECT_EQ(agent.stdin_message("system", user, with_tools()), user);

  // The keys are in alphabetical order, `message` before `type` and `content` before `role`,
  // although the code lists `type` and `role` first. The escaped text keeps everything on one
  // line, and the single real line break comes at the end.
  const std::string expected =
      R"({"message":{"content":[{"text":"say \"hi\"\nthen\tstop","type":"text"}],"role":"user"},)"
      R"("type":"user"})"
      "\n";
  // Either condition is enough on its own, and both must give exactly the same line.
  EXPECT_EQ(agent.stdin_message("system", user, with_tools({.stream_input = true})), expected);
  EXPECT_EQ(agent.stdin_message("system", user, with_tools({.ask_mode = AskMode::Ask})), expected);
}

} // namespace
} // namespace vorma::app::llm::claude_cli
