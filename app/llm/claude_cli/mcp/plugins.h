// The MCP servers that Claude Code's enabled plugins bring to a folder: which
// plugins are on (user settings, overridden by the folder's own), which install
// of each applies, and the servers its root declares, with "${CLAUDE_PLUGIN_ROOT}"
// filled in. Read only, afresh at every call.
//
//   auto servers = read_plugin_mcp_servers(*locations.config_dir, folder);
//   // {"plugin:tools:search": {"command": "/home/me/.claude/plugins/tools/bin/search"}}
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "vorma-core/json.h"

namespace vorma::app::llm::claude_cli {

// "plugin:<plugin name>:<server name>" -> definition, for the plugins enabled
// for `folder`, in plugin id order; the first definition of a name wins.
std::map<std::string, Json> read_plugin_mcp_servers(const std::filesystem::path& config_dir,
                                                    const std::filesystem::path& folder);

// `definition` with every "${CLAUDE_PLUGIN_ROOT}" in its strings (not in member
// names) replaced by `root`; other placeholders stay.
Json substitute_plugin_root(const Json& definition, std::string_view root);

} // namespace vorma::app::llm::claude_cli
