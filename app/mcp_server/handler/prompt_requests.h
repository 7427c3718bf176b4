// The prompt methods of a session: only the owner's surface has prompts.
// `prompts/list` answers the surface's prompts after asking the application
// for its current listing; `prompts/get` has the application render one.
//
//   RpcResult prompts = list_prompts(*context, peer);
//   RpcResult prompt = get_prompt(*context, params, peer);
#pragma once

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

RpcResult list_prompts(mcp_bridge::BridgeContext& context, RpcPeer& peer);

RpcResult get_prompt(mcp_bridge::BridgeContext& context, const Json& params, RpcPeer& peer);

} // namespace vorma::app::mcp_server
