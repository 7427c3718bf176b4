// The MCP server of one session, for the JSON-RPC loop: it answers
// `initialize`, the lists and the refusals itself and turns every tool call,
// prompt and resource request into one bridge request to the running
// application. The console program and every remote session use it unchanged.
//
//   auto handler = std::make_shared<McpServerHandler>(context);
//   serve_jsonrpc(source, sink, handler);
#pragma once

#include <memory>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

class McpServerHandler : public RpcHandler {
public:
  explicit McpServerHandler(std::shared_ptr<mcp_bridge::BridgeContext> context);

  RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) override;

  const std::shared_ptr<mcp_bridge::BridgeContext>& context() const { return context_; }

private:
  std::shared_ptr<mcp_bridge::BridgeContext> context_;
};

} // namespace vorma::app::mcp_server
