// The tool methods of a session: `tools/list` answers the surface's tools
// after asking the application for its current listing; `tools/call` refuses
// what the surface forbids, forwards the rest as one bridge request and maps
// the reply.
//
//   RpcResult tools = list_tools(*context, peer);
//   RpcResult result = call_tool(*context, params, peer);
#pragma once

#include <optional>
#include <string>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/catalogue/tool_catalogue.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

inline constexpr std::string_view kReadOnlyRefusal =
    "This server only reads. That tool is not available here.";
inline constexpr std::string_view kLocalOnlyRefusal =
    "That tool only works from an app on this computer.";

RpcResult list_tools(mcp_bridge::BridgeContext& context, RpcPeer& peer);

RpcResult call_tool(mcp_bridge::BridgeContext& context, const Json& params, RpcPeer& peer);

// Why `mode` refuses a tool of this kind without asking the application;
// nothing when the call goes through.
std::optional<std::string_view> local_refusal(const mcp_bridge::Mode& mode,
                                              std::optional<ToolId> tool);

} // namespace vorma::app::mcp_server
