// The resource methods of a session: meetings as `meeting://` resources, on
// the owner's surface only. The templates are fixed; listing and reading are
// the application's, which decides what exists.
//
//   RpcResult templates = list_resource_templates(context.mode());
//   RpcResult contents = read_resource(*context, params, peer);
#pragma once

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

RpcResult list_resource_templates(const mcp_bridge::Mode& mode);

RpcResult list_resources(mcp_bridge::BridgeContext& context, RpcPeer& peer);

RpcResult read_resource(mcp_bridge::BridgeContext& context, const Json& params, RpcPeer& peer);

} // namespace vorma::app::mcp_server
