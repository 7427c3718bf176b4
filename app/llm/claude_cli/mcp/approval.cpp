#include "app/llm/claude_cli/mcp/approval.h"

#include <vector>

#include "vorma-core/log.h"

namespace vorma::app::llm::claude_cli {

namespace {

constexpr std::string_view kTarget = "vorma_app::llm::claude_cli::mcp";

using Layers = std::vector<const Json*>;

const Json* layer(const std::optional<Json>& value) { return value ? &*value : nullptr; }

std::set<std::string> collect_server_names(const Layers& layers, std::string_view key) {
  std::set<std::string> out;
  for (const Json* value : layers) {
    if (value == nullptr || !value->is_object()) continue;
    const auto list = value->find(key);
    if (list == value->end() || !list->is_array()) continue;
    for (const Json& name : *list)
      if (name.is_string()) out.insert(name.get<std::string>());
  }
  return out;
}

std::optional<bool> boolean_member(const Json* value, std::string_view key) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  const auto found = value->find(key);
  if (found == value->end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

} // namespace

std::string_view to_string(McpRefusal refusal) {
  switch (refusal) {
  case McpRefusal::Disabled: return "disabled";
  case McpRefusal::Rejected: return "rejected";
  case McpRefusal::Unapproved: return "unapproved";
  }
  return "disabled";
}

std::optional<Json> read_claude_settings_file(const std::filesystem::path& path, bool& unreadable) {
  const ConfigFileText file = read_config_file(path);
  if (file.error) {
    log::warn(kTarget, "agent: mcp settings unreadable file={} error={}", path.string(),
              *file.error);
    unreadable = true;
    return std::nullopt;
  }
  if (!file.text) return std::nullopt;
  Json value = Json::parse(*file.text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

McpApprovals mcp_approvals(const ClaudeMcpSnapshot& snapshot, const ProjectEntry& project) {
  Layers all{layer(snapshot.user_settings)};
  for (const Json& value : snapshot.repository_settings)
    all.push_back(&value);
  all.insert(all.end(), {layer(snapshot.project_settings), project.entry,
                         layer(snapshot.local_settings), layer(snapshot.managed_settings)});

  McpApprovals out;
  if (project.trusted) {
    for (const Json* value : all)
      if (auto on = boolean_member(value, "enableAllProjectMcpServers"))
        out.enable_all_project_mcp_servers = *on;
    out.enabled_mcpjson_servers = collect_server_names(all, "enabledMcpjsonServers");
  } else {
    // A folder not yet trusted cannot approve its own servers.
    const Layers machine_and_user{layer(snapshot.user_settings), layer(snapshot.managed_settings)};
    for (const Json* value : machine_and_user)
      if (boolean_member(value, "enableAllProjectMcpServers") == true)
        out.enable_all_project_mcp_servers = true;
    out.enabled_mcpjson_servers = collect_server_names(machine_and_user, "enabledMcpjsonServers");
  }
  out.disabled_mcpjson_servers = collect_server_names(all, "disabledMcpjsonServers");
  out.disabled_mcp_servers = collect_server_names({project.entry}, "disabledMcpServers");
  out.approvals_known = project.has_entry && !snapshot.settings_unreadable;
  out.user_config_unreadable = snapshot.user_config_unreadable;
  out.project_mcp_unreadable = snapshot.project_mcp_unreadable;
  return out;
}

std::optional<McpRefusal> mcp_enablement(const McpApprovals& approvals, std::string_view name,
                                         McpScope scope) {
  const std::string key(name);
  if (approvals.disabled_mcp_servers.contains(key)) return McpRefusal::Disabled;
  if (scope != McpScope::Project) return std::nullopt;
  if (approvals.disabled_mcpjson_servers.contains(key)) return McpRefusal::Rejected;
  if (approvals.enable_all_project_mcp_servers) return std::nullopt;
  if (approvals.enabled_mcpjson_servers.contains(key)) return std::nullopt;
  if (approvals.approvals_known) return McpRefusal::Unapproved;
  return std::nullopt;
}

} // namespace vorma::app::llm::claude_cli
