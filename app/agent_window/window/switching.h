// Switching the assistant to another workspace by voice or from an offer:
// what the switch would add to the current workspace's permissions, the
// sentence that names it, the offer on the bubble, and the switch itself
// (confirmed aloud with "Working in {name}." when the assistant speaks).
//
//   auto grants = switch_grants(workspaces, current_id, target);
//   if (grants.empty()) start_switch_workspace_flow(app, target.id, display_name);
//   else emit_switch_offer(app, target.id, display_name, switch_grants_sentence(grants));
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/settings_agents.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Why a confirmed switch cannot be checked.
inline constexpr std::string_view kNowhereToWork = "The assistant has nowhere to work.";
inline constexpr std::string_view kFolderGone = "That folder is gone.";

// One permission a switch would add, in the order the offer names them.
enum class SwitchGrant : std::uint8_t {
  WebSearch,
  CommandsAskingFirst,
  CommandsWithoutAsking,
  SomePrograms,
  FolderMcpServers,
  SomeMcpTools,
};

// A tool the workspace runs without asking, on its server as defined when allowed.
struct AllowedToolRecord {
  std::string server;
  std::string definition;
  std::string tool;
  bool operator==(const AllowedToolRecord&) const = default;
};

// The always-allowed tools a run in the workspace would honour: none unless
// it runs commands asking first; in server order, then tool order.
std::vector<AllowedToolRecord> workspace_allowed_tools(const settings::AgentWorkspace& workspace);

// What working in `target` adds to the workspace `current_id` (empty: nothing).
// A current id that names no workspace gives `SomePrograms` alone.
std::vector<SwitchGrant> switch_grants(std::span<const settings::AgentWorkspace> workspaces,
                                       std::string_view current_id,
                                       const settings::AgentWorkspace& target);
// "It would search the web, run some programs without asking and use this
// folder's MCP servers." The list must not be empty.
std::string switch_grants_sentence(std::span<const SwitchGrant> grants);

// "agent:switch-offer" {workspaceId, name, grants} to the bubble only; a
// failure is logged.
void emit_switch_offer(AppHandle& app, std::string_view workspace_id, std::string_view name,
                       std::string_view grants);

// Says one sentence with the named voice and waits until it is said (or why not).
using SaySentence = std::function<Status(std::string_view text, std::string_view voice)>;

// The switch: `use_workspace`, then, when the assistant now working speaks,
// "Working in {name}." said once with the identity's voice. A failed switch
// shows "Couldn't switch to that folder." on the bubble and says nothing.
void switch_workspace_flow(AppHandle& app, std::string_view workspace_id,
                           std::string_view display_name, const SaySentence& say);
// The same as a task on the runtime, saying the sentence with the
// assistant's voice runtime on the blocking pool.
void start_switch_workspace_flow(AppHandle& app, std::string workspace_id,
                                 std::string display_name);

} // namespace vorma::app::agent_window
