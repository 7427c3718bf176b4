// The assistant's records of the settings document: its identity and
// workspaces (`agents`), what outside MCP clients may do (`mcpPermissions`) and
// the switches of features in trial (`experimental`).
//
//   if (s.experimental.assistant && s.agents.identity) start_assistant(*s.agents.identity);
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_json_fwd.h"
#include "vorma-core/error.h"

namespace vorma::app::settings {

// "codex" reads as Codex; every other string as ClaudeCode.
enum class AgentBackend { ClaudeCode, Codex };
// "onAddress" reads as OnAddress; every other string as Silent.
enum class AgentMode { OnAddress, Silent };
// "anyoneOnTheCall" reads as AnyoneOnTheCall; every other string as OnlyMe.
enum class AgentHeardFrom { AnyoneOnTheCall, OnlyMe };
// "justRun" reads as JustRun; every other string as Confirm.
enum class WorkspaceCommands { Confirm, JustRun };
// The one tool an agent may be given, written "bash".
enum class WorkspaceTool { Bash };

// The name a choice is given by in the document and in command arguments: a
// text, or an object whose one key names it and holds null. None for any other
// value.
std::optional<std::string> agent_choice_name(const Json& value);
// The three identity choices by name; a name outside a choice's set reads as
// its default.
AgentBackend agent_backend_from_name(std::string_view name);
AgentMode agent_mode_from_name(std::string_view name);
AgentHeardFrom agent_heard_from_from_name(std::string_view name);

std::string_view to_string(AgentBackend value);
std::string_view to_string(AgentMode value);
std::string_view to_string(AgentHeardFrom value);
std::string_view to_string(WorkspaceCommands value);
std::string_view to_string(WorkspaceTool value);

struct AgentIdentity {
  std::string name; // required when read
  std::vector<std::string> aliases;
  AgentBackend backend = AgentBackend::ClaudeCode;
  AgentMode mode = AgentMode::Silent;
  bool speaks = true;
  AgentHeardFrom heard_from = AgentHeardFrom::OnlyMe;
  bool reads_library = false;
  std::optional<std::string> voice; // left out of the JSON when null
  std::optional<std::string> model;
  bool operator==(const AgentIdentity&) const = default;
};

struct McpDecision {
  bool enabled = false;
  std::string definition; // the server's definition when the user decided
  bool operator==(const McpDecision&) const = default;
};

struct AllowedToolSet {
  std::string definition;
  std::vector<std::string> tools;
  bool operator==(const AllowedToolSet&) const = default;
};

struct AgentWorkspace {
  std::string id;
  std::string dir; // required when read; a file-system path
  std::vector<WorkspaceTool> tools;
  WorkspaceCommands commands = WorkspaceCommands::Confirm;
  std::map<std::string, McpDecision> mcp_decisions; // by MCP server name
  std::vector<std::string> always_allow;            // programs
  std::map<std::string, AllowedToolSet> always_allow_tools;
  bool web_search = true;
  std::optional<std::uint64_t> used_at;
  std::optional<std::string> name;
  bool operator==(const AgentWorkspace&) const = default;
};

// The trimmed `name` when not empty; else the last non-empty component of `dir`
// (split on "/" and "\"); else `dir` itself. Written as `displayName`.
std::string workspace_display_name(const AgentWorkspace& workspace);

struct AgentSettings {
  std::optional<AgentIdentity> identity;
  std::vector<AgentWorkspace> workspaces;
  std::optional<std::string> active_id;
  bool operator==(const AgentSettings&) const = default;
};

struct McpPermissions {
  bool read_meetings = true;
  bool read_dictations = true;
  bool edit_meetings = true;
  bool schedule_meetings = true;
  bool import_files = true;
  bool operator==(const McpPermissions&) const = default;
};

struct ExperimentalSettings {
  bool prose_transcript = false;
  bool assistant = false;
  bool live_call = false;
  bool operator==(const ExperimentalSettings&) const = default;
};

OrderedJson agent_settings_to_json(const AgentSettings& value);
// {"agents": {...}}: the whole record as the partial every assistant settings
// command hands to the update path; it replaces the identity, the workspace
// list and the active id at once.
Json agents_partial_json(const AgentSettings& value);
OrderedJson agent_identity_to_json(const AgentIdentity& value);
OrderedJson agent_workspace_to_json(const AgentWorkspace& value);
OrderedJson mcp_permissions_to_json(const McpPermissions& value);
OrderedJson experimental_settings_to_json(const ExperimentalSettings& value);

Result<AgentSettings> deserialize_agent_settings(const Json& value,
                                                 const LenientRead* lenient = nullptr);
Result<AgentIdentity> agent_identity_from_json(const Json& value);
// Reads a `workspaces` list; the first workspace that does not read fails it.
Result<std::vector<AgentWorkspace>>
deserialize_agent_workspace(const Json& value, const LenientRead* lenient = nullptr);
Result<AgentWorkspace> agent_workspace_from_json(const Json& value);
// {"enabled", "definition"} (both required, other keys skipped) or the array
// [enabled, definition].
Result<McpDecision> parse_mcp_decision(const Json& value);
Result<McpPermissions> mcp_permissions_from_json(const Json& value,
                                                 const LenientRead* lenient = nullptr);
Result<ExperimentalSettings> experimental_settings_from_json(const Json& value,
                                                             const LenientRead* lenient = nullptr);

} // namespace vorma::app::settings
