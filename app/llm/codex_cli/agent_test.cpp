#include "app/llm/codex_cli/agent.h"

#include <gtest/gtest.h>

namespace vorma::app::llm::codex_cli {
namespace {

using namespace cli_agent;
using Args = std::vector<std::string>;
using Events = std::vector<StreamEvent>;
using Tools = std::vector<ToolEvent>;

Args disable_args() {
  Args out;
  for (const auto feature : kDisabledFeatures)
    out.insert(out.end(), {"--disable", std::string(feature)});
  return out;
}

Args join(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(CodexTable, ConstantsInputAndNoPermissionProtocol) {
  const CliAgent& agent = codex_agent();
  EXPECT_EQ(agent.command(), "codex");
  EXPECT_EQ(agent.label(), "Codex");
  EXPECT_EQ(agent.default_model(), "gpt-5.6-sol");
  EXPECT_FALSE(agent.system_prompt_in_file());
  EXPECT_EQ(agent.env(false), EnvPairs{});
  EXPECT_EQ(agent.env(true), EnvPairs{});
  EXPECT_EQ(agent.stdin_message("Be brief.", "Hello", {}), "Be brief.\n\nHello");
  EXPECT_EQ(agent.stdin_message("", "Hello", {.kind = RunKind::AgentWithTools}), "\n\nHello");

  const std::string request =
      R"({"type":"control_request","request_id":"r","request":{"subtype":"can_use_tool"}})";
  EXPECT_EQ(agent.parse_permission_request(request), std::nullopt);
  EXPECT_EQ(agent.answer_consent("r", true), std::nullopt);
  EXPECT_EQ(agent.count_shell_calls(R"({"type":"assistant"})"), 0u);
  EXPECT_FALSE(agent.is_result_line(R"({"type":"result"})"));
  EXPECT_FALSE(agent.is_system_line(R"({"type":"system"})"));
  EXPECT_EQ(agent.result_usage(R"({"type":"result","usage":{}})"), std::nullopt);
  EXPECT_EQ(agent.permission_denial(R"({"type":"system","subtype":"permission_denied"})"),
            std::nullopt);
}

TEST(CodexCommandLine, ArgumentListsByPolicy) {
  const Args fixed = {"--skip-git-repo-check", "--ephemeral", "--ignore-user-config",
                      "--ignore-rules", "-s"};
  const Args apps = {"-c", "features.apps=false"};
  const Args no_search = {"-c", "web_search=disabled"};
  const Args folder = {"-C", "/tmp/vorma-cli-abc123"};
  const ToolGrants library{
      .allowed_tools = {"get-meeting"},
      .library_server = LibraryServerLaunch{"/opt/Vorma App/vorma_mcp", {"--read-only", "a\"b"}}};
  const Args server = {"-c", R"(mcp_servers.vorma-library.command="/opt/Vorma App/vorma_mcp")",
                       "-c", R"(mcp_servers.vorma-library.args=["--read-only","a\"b"])"};
  const auto policy = [](RunPolicy p) {
    p.work_folder = "/tmp/vorma-cli-abc123";
    return p;
  };
  struct Case {
    const char* name;
    bool thinking;
    RunPolicy policy;
    std::optional<ToolGrants> grants;
    Args expected;
  };
  const Case cases[] = {
      {"plain completion, thinking off", false, policy({}), std::nullopt,
       join({{"exec", "--json", "-m", "m1", "-c", "model_reasoning_effort=none"},
             fixed,
             {"read-only"},
             apps,
             no_search,
             folder})},
      {"plain completion ignores tool fields", true,
       policy({.allow_edits = true, .web_search = true, .command_grants = {"git"}}), library,
       join({{"exec", "--json", "-m", "m1"}, fixed, {"read-only"}, apps, no_search, folder})},
      {"without tools: the 40 disable arguments after the sandbox", false,
       policy({.kind = RunKind::AgentWithoutTools}), std::nullopt,
       join({{"exec", "--json", "-m", "m1", "-c", "model_reasoning_effort=none"},
             fixed,
             {"read-only"},
             disable_args(),
             apps,
             no_search,
             folder})},
      {"edits without command grants: no network", true,
       policy({.kind = RunKind::AgentWithTools, .allow_edits = true, .web_search = true}),
       std::nullopt,
       join({{"exec", "--json", "-m", "m1"},
             fixed,
             {"workspace-write"},
             apps,
             {"-c", "web_search=cached"},
             folder})},
      {"edits and command grants: network; the library server", true,
       policy(
           {.kind = RunKind::AgentWithTools, .allow_edits = true, .command_grants = {"npm test"}}),
       library,
       join({{"exec", "--json", "-m", "m1"},
             fixed,
             {"workspace-write"},
             server,
             {"-c", "sandbox_workspace_write.network_access=true"},
             apps,
             no_search,
             folder})},
      {"command grants without edits: read-only, no network", true,
       policy({.kind = RunKind::AgentWithTools, .command_grants = {"ls"}}), std::nullopt,
       join({{"exec", "--json", "-m", "m1"}, fixed, {"read-only"}, apps, no_search, folder})},
      {"no allowed tools: no server settings", true, policy({.kind = RunKind::AgentWithTools}),
       ToolGrants{.library_server = library.library_server},
       join({{"exec", "--json", "-m", "m1"}, fixed, {"read-only"}, apps, no_search, folder})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codex_agent().command_line("m1", c.thinking, c.policy, c.grants), c.expected)
        << c.name;
}

TEST(CodexCommandLine, ServerPathsAreJsonLiterals) {
  const RunPolicy policy{.kind = RunKind::AgentWithTools, .work_folder = "/w\xFF"};
  const ToolGrants grants{.allowed_tools = {"x"},
                          .library_server = LibraryServerLaunch{R"(C:\Program Files\v.exe)", {}}};
  const Args args = codex_command_line(std::nullopt, true, policy, grants);
  EXPECT_EQ(std::count(args.begin(), args.end(), "-m"), 0);
  EXPECT_NE(std::find(args.begin(), args.end(),
                      R"(mcp_servers.vorma-library.command="C:\\Program Files\\v.exe")"),
            args.end());
  EXPECT_NE(std::find(args.begin(), args.end(), "mcp_servers.vorma-library.args=[]"), args.end());
  EXPECT_EQ(args.back(), "/w\xEF\xBF\xBD");
}

std::string completed(std::string_view item_json) {
  return R"({"type":"item.completed","item":)" + std::string(item_json) + "}";
}

TEST(CodexStreamEvents, MessagesReasoningAndFailedTurns) {
  struct Case {
    const char* name;
    std::string line;
    Events expected;
  };
  const Case cases[] = {
      {"agent message",
       completed(R"({"id":"i1","type":"agent_message","text":"Hello"})"),
       {{StreamEventKind::MessageStart, ""}, {StreamEventKind::Text, "Hello"}}},
      {"empty agent message",
       completed(R"({"type":"agent_message","text":""})"),
       {{StreamEventKind::MessageStart, ""}, {StreamEventKind::Text, ""}}},
      {"reasoning",
       completed(R"({"type":"reasoning","text":"weighing"})"),
       {{StreamEventKind::Thinking, "weighing"}}},
      {"an item without text", completed(R"({"type":"agent_message"})"), {}},
      {"another item", completed(R"({"type":"command_execution","text":"ls"})"), {}},
      {"started items do not count",
       R"({"type":"item.started","item":{"type":"agent_message","text":"x"}})",
       {}},
      {"nested error message",
       R"({"type":"turn.failed","error":{"message":"{\"error\":{\"message\":\"inner\"}}"}})",
       {{StreamEventKind::Error, "inner"}}},
      {"error message that is other JSON",
       R"({"type":"turn.failed","error":{"message":"{\"error\":\"flat\"}"}})",
       {{StreamEventKind::Error, R"({"error":"flat"})"}}},
      {"plain error message",
       R"({"type":"turn.failed","error":{"message":"quota"}})",
       {{StreamEventKind::Error, "quota"}}},
      {"failed turn without error", R"({"type":"turn.failed"})", {}},
      {"error without message", R"({"type":"turn.failed","error":{}})", {}},
      {"an error line", R"({"type":"error","message":"x"})", {}},
      {"changes that are null",
       completed(R"({"type":"agent_message","text":"x","changes":null})"),
       {}},
      {"not JSON", "Reading prompt from stdin...", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codex_stream_events(c.line), c.expected) << c.name;
}

TEST(CodexToolEvents, FinishedToolsByItemType) {
  const ToolEvent search = ToolDone{ToolCategory::Search};
  const ToolEvent edit = ToolDone{ToolCategory::Edit};
  const ToolEvent shell = ToolDone{ToolCategory::Shell};
  const ToolEvent library = ToolDone{ToolCategory::LibraryLookup};
  const ToolEvent other = ToolDone{ToolCategory::Other};
  struct Case {
    const char* name;
    std::string line;
    Tools expected;
  };
  const Case cases[] = {
      {"web search", completed(R"({"type":"web_search","status":"failed"})"), {search}},
      {"three file changes",
       completed(R"({"type":"file_change","changes":[{},1,"x"]})"),
       {edit, edit, edit}},
      {"no file changes", completed(R"({"type":"file_change","changes":[]})"), {}},
      {"changes that are null", completed(R"({"type":"file_change","changes":null})"), {}},
      {"a command with text", completed(R"({"type":"command_execution","text":"out"})"), {shell}},
      {"library tool",
       completed(R"({"type":"mcp_tool_call","server":"vorma-library","tool":"get-meeting",)"
                 R"("status":"completed"})"),
       {library}},
      {"no status counts as completed",
       completed(R"({"type":"mcp_tool_call","server":"vorma-library","tool":"find-meetings"})"),
       {library}},
      {"a call still running", completed(R"({"type":"mcp_tool_call","status":"in_progress"})"), {}},
      {"another server",
       completed(R"({"type":"mcp_tool_call","server":"files","tool":"get-meeting"})"),
       {other}},
      {"another letter case",
       completed(R"({"type":"mcp_tool_call","server":"vorma-library","tool":"Get-Meeting"})"),
       {other}},
      {"no server", completed(R"({"type":"mcp_tool_call","tool":"get-meeting"})"), {other}},
      {"an agent message", completed(R"({"type":"agent_message","text":"x"})"), {}},
      {"started items do not count", R"({"type":"item.started","item":{"type":"web_search"}})", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codex_tool_events(c.line), c.expected) << c.name;
}

} // namespace
} // namespace vorma::app::llm::codex_cli
