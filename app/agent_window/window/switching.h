// Switching the assistant to another workspace by voice or from an offer:
// what the switch would add to the current workspace's permissions, the
// sentence that names it, the offer on the bubble, and the switch itself
// (confirmed aloud with "Working in {name}." when the assistant speaks).
//
//   auto grants = switch_grants(workspaces, current_id, target);
//   if (grants.empty()) start_switch_workspace_flow(app, target.id, display_name);
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

enum class SwitchGrant : std::uint8_t {
  WebSearch,
  CommandsAskingFirst,
  CommandsWithoutAsking,
  SomePrograms,
  FolderMcpServers,
  SomeMcpTools,
};

std::vector<SwitchGrant> switch_grants(std::span<const settings::AgentWorkspace> workspaces,
                                       std::string_view current_id,
                                       const settings::AgentWorkspace& target);
// "It would search the web, run some programs without asking and use this folder's MCP servers."
std::string switch_grants_sentence(std::span<const SwitchGrant> grants);

// "agent:switch-offer" {workspaceId, name, grants} to the bubble.
void emit_switch_offer(AppHandle& app, std::string_view workspace_id, std::string_view name,
                       std::string_view grants);
// The switch as a task: `use_workspace`, then the spoken confirmation.
void start_switch_workspace_flow(AppHandle& app, std::string workspace_id,
                                 std::string display_name);

} // namespace vorma::app::agent_window
