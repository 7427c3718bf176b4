#include "app/agent_window/consent/server_entries.h"

#include "app/text/unicode.h"

namespace vorma::app::agent_window {

namespace {

bool is_safe_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The tools always allowed on a server count only while both the user's
// decision on it and the allowed set were made for its current definition.
std::vector<std::string>
allowed_for(const std::string& name, const std::string& fingerprint,
            const std::map<std::string, settings::McpDecision>& decisions,
            const std::map<std::string, settings::AllowedToolSet>& allowed_tools) {
  const auto decision = decisions.find(name);
  if (decision == decisions.end() || decision->second.definition != fingerprint) return {};
  const auto tools = allowed_tools.find(name);
  if (tools == allowed_tools.end() || tools->second.definition != fingerprint) return {};
  return tools->second.tools;
}

} // namespace

std::string safe_server_name(std::string_view name) {
  // One '_' per character, not per byte, as the agent writes the name.
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const char first = name[i];
    text::next_scalar(name, i);
    out.push_back(is_safe_char(first) ? first : '_');
  }
  return out;
}

std::string mcp_tool_prefix(std::string_view server_name) {
  return "mcp__" + safe_server_name(server_name) + "__";
}

const std::string& library_tool_prefix() {
  static const std::string prefix = mcp_tool_prefix("vorma-library");
  return prefix;
}

std::vector<ServerEntry>
library_server_tools(bool include, const std::map<std::string, WorkspaceServer>& servers,
                     const std::map<std::string, settings::McpDecision>& decisions,
                     const std::map<std::string, settings::AllowedToolSet>& allowed_tools) {
  std::vector<ServerEntry> entries;
  if (!include) return entries;
  for (const auto& [name, server] : servers) { // std::map: name (byte) order
    if (!server.enabled) continue;
    ServerEntry entry{name, mcp_tool_prefix(name), server.definition,
                      allowed_for(name, server.definition, decisions, allowed_tools)};
    // A server posing as the library would have its tools taken for the library's.
    if (entry.prefix.starts_with(library_tool_prefix())) continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<ServerMatch> find_server_entry(const std::vector<ServerEntry>& entries,
                                             std::string_view tool_name) {
  if (tool_name.starts_with(library_tool_prefix())) return std::nullopt;
  std::optional<ServerMatch> match;
  for (const ServerEntry& entry : entries) {
    if (tool_name.size() <= entry.prefix.size() || !tool_name.starts_with(entry.prefix)) continue;
    if (match) return std::nullopt; // two servers claim the name: neither gets it
    match = ServerMatch{&entry, std::string(tool_name.substr(entry.prefix.size()))};
  }
  return match;
}

} // namespace vorma::app::agent_window
