// The MCP servers Claude Code would load in a folder, as the assistant's
// review shows them: Claude Code's own listing ("claude mcp list" run in the
// folder), joined with the definitions and approvals its configuration files
// hold, and the user's stored decisions brought up to the current definitions.
//
//   ClaudeMcpSnapshot snapshot = read_claude_mcp_defs(dir);
//   auto [table, approvals] = read_mcp_enablement(snapshot, dir);
//   McpServerListing review = review_mcp_servers(parse_mcp_list_output(out), table,
//                                                approvals, workspace.mcp_decisions);
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/llm/claude_cli/mcp/approval.h"
#include "app/llm/claude_cli/mcp/defs.h"
#include "app/settings/settings_agents.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {

// Reads every Claude Code file that bears on `folder` (the workspace folder
// as stored), afresh; never fails.
ClaudeMcpSnapshot read_claude_mcp_defs(const std::filesystem::path& folder,
                                       const ClaudeLocations& locations);
ClaudeMcpSnapshot read_claude_mcp_defs(const std::filesystem::path& folder);

// The servers and approvals of a snapshot taken for `folder`.
std::pair<McpServerTable, McpApprovals> read_mcp_enablement(const ClaudeMcpSnapshot& snapshot,
                                                            const std::filesystem::path& folder);

// What a line of "claude mcp list" says about a server.
enum class McpServerStatus { Connected, NeedsAuth, Pending, Failed, Disabled, Unknown };
// "connected", "needsAuth", "pending", "failed", "disabled", "unknown".
std::string_view to_string(McpServerStatus status);

// Why the user cannot decide on a server now.
enum class McpHold {
  Unreadable,        // a file that may hold its definition or approval did not read
  PluginSettings,    // a plugin server that needs plugin settings
  UnsupportedPlugin, // a listed plugin server with no definition found
  NotFound,          // a listed server with no definition found
  Pending,
  NeedsAuth,
  Disabled,
  Unapproved, // a project server Claude Code has not approved
  Rejected,   // a project server rejected in Claude Code
};
// "unreadable", "pluginSettings", "unsupportedPlugin", "notFound", "pending",
// "needsAuth", "disabled", "unapproved", "rejected".
std::string_view to_string(McpHold hold);

struct McpListLine {
  std::string name;
  McpServerStatus status = McpServerStatus::Unknown;
  bool scope_conflict = false;
};

// A status line: a name without white space before the first ": ", the status
// from the text after it. None for any other line.
std::optional<McpListLine> parse_mcp_list_line(std::string_view line,
                                               const std::vector<std::string>& conflict_names);

// The text after the line's first '"' up to the next one (or the end); none
// without a '"'.
std::optional<std::string> quoted_server_name(std::string_view line);

// The status lines of a whole listing, in order, duplicates kept; a name that
// a line reports "defined in multiple scopes" is marked a scope conflict.
std::vector<McpListLine> parse_mcp_list_output(std::string_view output);

struct McpServerRow {
  std::string name;
  McpServerStatus status = McpServerStatus::Unknown;
  std::optional<McpScope> scope;      // none: no definition found
  std::optional<std::string> command; // the command line or address it runs, keys masked
  bool changed = false;               // decided for another definition
  bool scope_conflict = false;
  std::optional<McpHold> hold;
  bool decidable() const { return !hold.has_value(); }
};

struct McpServerListing {
  std::vector<McpServerRow> servers;
  std::map<std::string, settings::McpDecision> decisions; // by server name
};

// One row per listed name (its first line), and `stored` with the decision of
// every listed server bound to its current fingerprint: an approval stands
// only for an unchanged definition that nothing but Claude Code's own
// approvals holds. Servers whose files did not read keep their decision.
McpServerListing review_mcp_servers(const std::vector<McpListLine>& listed,
                                    const McpServerTable& table, const McpApprovals& approvals,
                                    const std::map<std::string, settings::McpDecision>& stored);

// {"servers": [rows], "decisions": {name: {"enabled", "definition"}}}, or why
// it cannot be written as JSON.
Result<OrderedJson> write_mcp_server_listing(const McpServerListing& listing);
// A row's `hold`: its name, or null.
OrderedJson write_mcp_hold(const std::optional<McpHold>& hold);

inline constexpr std::chrono::milliseconds kMcpListLimit = std::chrono::seconds(30);

// Runs `claude mcp list` in `dir` with a freshly built search path and gives
// its standard output (invalid UTF-8 replaced), whatever its exit status.
// Errors: "Claude Code couldn't start: {error}", and "Claude Code took too
// long to answer, so there is nothing to show here." after `limit`.
Result<std::string> run_claude_mcp_list(const std::filesystem::path& claude, const std::string& dir,
                                        std::chrono::milliseconds limit = kMcpListLimit);

} // namespace vorma::app::llm::claude_cli
