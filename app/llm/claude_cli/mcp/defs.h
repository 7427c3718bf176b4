// What Claude Code's own configuration files say about the MCP servers of one
// folder: where the files are, how each is read, which definition of a server
// wins, and the fingerprint a user's decision about a definition is bound to.
// Nothing here writes a file or keeps anything between calls.
//
//   McpJsonFile file = read_mcp_json_file(folder / ".mcp.json");
//   if (file.value) table = ...;   // absent: missing, or unreadable (logged)
//   std::string fp = mcp_definition_fingerprint(entry.definition);
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {

// Where a definition comes from, lowest precedence last.
enum class McpScope { Local, User, Project, Plugin };

// "local", "user", "project", "plugin".
std::string_view to_string(McpScope scope);

struct McpServerEntry {
  Json definition; // exactly as its source wrote it
  McpScope scope = McpScope::Plugin;
};

// By server name, in byte order.
using McpServerTable = std::map<std::string, McpServerEntry>;

// Everything read for one folder; absent values were missing or unreadable.
struct ClaudeMcpSnapshot {
  std::optional<Json> user_config; // .claude.json
  bool user_config_unreadable = false;
  std::optional<Json> project_mcp; // the folder's .mcp.json
  bool project_mcp_unreadable = false;
  // "plugin:<plugin>:<server>" -> definition with the plugin root filled in.
  std::map<std::string, Json> plugin_servers;
  std::optional<Json> user_settings;    // settings.json of the configuration folder
  std::optional<Json> managed_settings; // the machine's managed settings
  // The repository root's .claude/settings.json and settings.local.json, those
  // that read, in that order; empty when the folder is the root itself.
  std::vector<Json> repository_settings;
  std::optional<Json> project_settings; // the folder's .claude/settings.json
  std::optional<Json> local_settings;   // the folder's .claude/settings.local.json
  // A settings file read for approvals exists but could not be read.
  bool settings_unreadable = false;
};

// Where Claude Code keeps its files on this machine.
struct ClaudeLocations {
  std::optional<std::filesystem::path> config_dir;       // settings.json, plugins/
  std::optional<std::filesystem::path> user_file;        // .claude.json
  std::optional<std::filesystem::path> managed_settings; // set by the machine's administrator
};

// The machine-wide managed settings file.
inline constexpr std::string_view kManagedSettingsFile = "/etc/claude-code/managed-settings.json";

// From `CLAUDE_CONFIG_DIR` (used unchanged whenever it is set, even empty) and
// the home folder: the configuration folder is the variable's folder, else
// "~/.claude"; the user file lies in the variable's folder, else directly in
// the home folder. Either is absent without both.
ClaudeLocations claude_locations(const std::optional<std::string>& config_dir_variable,
                                 const std::optional<std::filesystem::path>& home);
// The same from this process's environment ($CLAUDE_CONFIG_DIR, $HOME), read now.
ClaudeLocations claude_locations();

// A whole file's bytes; neither member when the file does not exist.
struct ConfigFileText {
  std::optional<std::string> text;
  std::optional<std::string> error; // why an existing file could not be read
};
ConfigFileText read_config_file(const std::filesystem::path& path);

// One JSON file: a value, or nothing because it is missing (silent) or
// unreadable: not readable, not UTF-8, or not exactly one JSON value (logged
// as "agent: mcp file unreadable file=<path>").
struct McpJsonFile {
  std::optional<Json> value;
  bool unreadable = false;
};
McpJsonFile read_mcp_json_file(const std::filesystem::path& path);

// Paths compared by their names: "." parts, repeated and trailing "/" do not
// count; letter case does.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether `inner` is `outer` or lies below it, by the same comparison.
bool path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);
// The resolved path (links followed), or none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path);
// The nearest folder, from `folder`'s resolved path upward (itself included),
// holding an entry named ".git".
std::optional<std::filesystem::path> find_repository_root(const std::filesystem::path& folder);

// The user file's "projects" entry that applies to a folder.
struct ProjectEntry {
  // The repository root's entry when the folder lies in a repository (even
  // when that is none), else the folder's own.
  const Json* entry = nullptr;
  bool has_entry = false; // the folder or its root has an entry
  bool trusted = false;   // either entry accepted Claude Code's trust dialog
};
ProjectEntry find_project_entry(const std::optional<Json>& user_config,
                                const std::filesystem::path& folder);

// The key of `projects` naming `path` (resolved, then as given): an exact match
// of the keys without trailing "/", else the one key that matches ignoring
// letter case; two such keys give none.
const Json* lookup_project_path(const Json& projects, const std::filesystem::path& path);

// The servers of a folder: plugin servers, overlaid by the folder's .mcp.json,
// the user file's own servers and the project entry's, each replacing a name
// defined before it.
McpServerTable merge_mcp_servers(const ClaudeMcpSnapshot& snapshot, const ProjectEntry& project);

// The entry named exactly `name`, or none.
const McpServerEntry* mcp_server_lookup(const McpServerTable& table, std::string_view name);

// The definition's text with no white space and every object's members in
// byte order of their names: equal for equal values, whatever their layout.
std::string canonical_json_text(const Json& value);
// SHA-256 of the canonical text as 64 lowercase hex digits; "" for no definition.
std::string mcp_definition_fingerprint(const Json* definition);

// Whether a string anywhere inside the definition (not a member name) still
// asks for plugin settings ("${CLAUDE_PLUGIN_" or "${user_config.").
bool needs_plugin_settings(const Json& definition);

// What the user allowed, by server name: the fingerprint decided on and the flag.
using McpAllowed = std::map<std::string, std::pair<std::string, bool>>;

// The servers allowed for their current definition, as copies in table order;
// a plugin server that still needs plugin settings is left out and logged.
std::vector<std::pair<std::string, Json>> approved_mcp_servers(const McpServerTable& table,
                                                               const McpAllowed& decisions);

} // namespace vorma::app::llm::claude_cli
