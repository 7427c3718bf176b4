// How the outcome of one `tools/call` reaches the MCP client: the bridge
// host's reply, a local refusal (a text reply with isError) or a failure to
// reach the application becomes a tool result or a JSON-RPC error. Structured
// values go to the owner as structured content beside their JSON text, and to
// every other surface as text fenced as library data.
//
//   ToolCallOutcome outcome = NotRunning{};
//   RpcResult answer = map_bridge_reply(outcome, context.mode(), "get-open-meeting", context);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

inline constexpr std::string_view kNotRunningText =
    "vorma isn't running. Open the app, then retry.";
inline constexpr std::string_view kMissingBridgeText = "App bridge unavailable in this build.";
inline constexpr std::string_view kUnexpectedReplyText = "Unexpected reply from vorma.";

// The session has no library folder, so nothing was sent.
struct MissingBridge {};
// The round trip failed: no application, no answer in time, a broken reply.
struct NotRunning {};

using ToolCallOutcome = std::variant<mcp_bridge::McpReply, MissingBridge, NotRunning>;

// A tool result of one text item.
Json tool_text_result(std::string_view text, bool is_error);

// The snapshot's tool record named exactly `name`.
std::optional<Json> snapshot_tool(const mcp_bridge::BridgeContext& context, std::string_view name);

// The tool result or error for one call of `tool_name`. An owner's
// structured value is written once, for both of its copies.
RpcResult map_bridge_reply(ToolCallOutcome outcome, const mcp_bridge::Mode& mode,
                           std::string_view tool_name, const mcp_bridge::BridgeContext& context);

} // namespace vorma::app::mcp_server
