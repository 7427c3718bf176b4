// Whether the bridge host answers a request, decided on one snapshot of the
// five MCP switches and on who calls: the tool's group switch, the remote
// surface's limits, the names it knows. A peer inside an assistant agent job
// is first held to the library surface: its tool calls become read-only calls
// that skip the switches.
//
//   if (peer_is_agent) hold_to_library(request);
//   if (auto refusal = gate_request(request.message, snapshot->mcp_permissions, caller))
//     answer(refusal_reply(request.message, *refusal));
#pragma once

#include <optional>
#include <string>

#include "app/mcp_bridge/host/host_reply.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/settings/settings_agents.h"

namespace vorma::app::mcp_bridge {

// Who sent the request: any process of the user, or one inside an agent job.
enum class BridgeCaller { Ordinary, AgentJob };

inline constexpr std::string_view kTurnedOff = "Turned off in vorma's settings.";
inline constexpr std::string_view kOnlyReads =
    "This server only reads. That tool is not available here.";
inline constexpr std::string_view kOnlyLocal = "That tool only works from an app on this computer.";
inline constexpr std::string_view kStateUnavailable = "app state unavailable";

// An agent job's tool calls of any kind become `readTool` calls.
void hold_to_library(BridgeRequest& request);

// The refusal text, or nothing when the request may go on. A `readTool` of an
// ordinary caller obeys the read switches as `mcpTool` does; one of an agent
// job skips them. Names that are no read tool pass here on `readTool` and
// are refused as "only reads" when routed.
std::optional<std::string> gate_request(const BridgeMessage& message,
                                        const settings::McpPermissions& permissions,
                                        BridgeCaller caller);

// The answer to a refused request of that kind: a text with isError for tool
// calls, a failed reply for prompts, resources and listings, an `unavailable`
// rejection for an import.
HostReply refusal_reply(const BridgeMessage& message, std::string text);

} // namespace vorma::app::mcp_bridge
