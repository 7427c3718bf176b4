// The records that pass through a command-line agent's table: what a run is
// allowed to do (`RunPolicy`, `ToolGrants`) and what its output lines say
// (`StreamEvent`, `ToolEvent`, `PermissionRequest`, `PermissionDenial`,
// `TokenUsage`).
//
//   RunPolicy policy{.kind = RunKind::PlainCompletion, .work_folder = folder};
//   for (const StreamEvent& event : agent.stream_events(line))
//     if (event.kind == StreamEventKind::Text) append(event.text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vorma::app::llm::cli_agent {

enum class RunKind : std::uint8_t {
  PlainCompletion = 0, // what the streaming routine runs
  AgentWithoutTools = 1,
  AgentWithTools = 2,
};

// How the child treats its permission checks.
enum class AskMode : std::uint8_t {
  AcceptEdits = 0, // edits accepted, the child runs restricted, nothing is asked
  Ask = 1,         // as AcceptEdits, but shell commands come to us as questions
  Bypass = 2,      // the child skips its permission checks
};

struct RunPolicy {
  RunKind kind = RunKind::PlainCompletion;
  AskMode ask_mode = AskMode::AcceptEdits;
  bool stream_input = false; // standard input carries stream-json messages
  bool allow_edits = false;
  bool web_search = false;
  std::string work_folder{};
  std::vector<std::string> command_grants{}; // the assistant's; only their number is passed
};

// How to start the read-only library MCP server.
struct LibraryServerLaunch {
  std::string program{};
  std::vector<std::string> args{};
};

struct ToolGrants {
  std::vector<std::string> allowed_tools{}; // run without asking
  std::vector<std::string> allow_rules{};   // left out when the run asks
  std::optional<std::string> mcp_config{};  // path of the MCP configuration file
  std::optional<LibraryServerLaunch> library_server{};
};

// The `usage` of a final result line; an absent count is 0.
struct TokenUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  bool operator==(const TokenUsage&) const = default;
};

enum class StreamEventKind : std::uint8_t {
  Text = 0,             // a piece of answer text
  Thinking = 1,         // a piece of thinking text
  Error = 2,            // the run failed; the text is the message, possibly empty
  ModelUnavailable = 3, // no text
  MessageStart = 4,     // a new assistant message begins; no text
};

struct StreamEvent {
  StreamEventKind kind = StreamEventKind::Text;
  std::string text;
  bool operator==(const StreamEvent&) const = default;
};

enum class ToolCategory : std::uint8_t {
  Read = 0,
  Search = 1,
  Edit = 2,
  Shell = 3,
  LibraryLookup = 4,
  Other = 5,
};

// A tool call the agent started.
struct ToolUse {
  std::string id;
  ToolCategory category = ToolCategory::Other;
  std::optional<std::string> command; // the shell command line, for "Bash"
  bool operator==(const ToolUse&) const = default;
};
// How a started tool call ended.
struct ToolResult {
  std::string tool_use_id;
  bool ok = true;
  bool operator==(const ToolResult&) const = default;
};
// A tool call reported only once finished: no identifier, no later result.
struct ToolDone {
  ToolCategory category = ToolCategory::Other;
  bool operator==(const ToolDone&) const = default;
};
using ToolEvent = std::variant<ToolUse, ToolResult, ToolDone>;

enum class SubjectKind : std::uint8_t {
  Command = 0, // the subject is a command line
  Tool = 1,    // the subject describes a tool
};

// A question of the child: may it use this tool now?
struct PermissionRequest {
  std::string request_id;
  std::string subject; // shown to the user
  std::optional<std::string> tool_use_id;
  std::optional<std::string> blocked_path;
  std::optional<std::pair<std::string, std::string>> mcp_tool; // server, tool
  SubjectKind subject_kind = SubjectKind::Tool;
  bool is_shell = false;
  bool operator==(const PermissionRequest&) const = default;
};

enum class DenialReason : std::uint8_t {
  OutsideWorkingDirectories = 0,
  RequiresApproval = 1,
  Other = 2,
};

// A tool call the child refused on its own.
struct PermissionDenial {
  std::optional<std::string> path;
  std::uint32_t count = 1;
  DenialReason reason = DenialReason::Other;
  ToolCategory category = ToolCategory::Other;
  std::optional<std::string> tool_use_id;
  bool operator==(const PermissionDenial&) const = default;
};

} // namespace vorma::app::llm::cli_agent
