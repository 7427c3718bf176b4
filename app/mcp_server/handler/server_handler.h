// The MCP server of one session, for the JSON-RPC loop: it answers
// `initialize`, the lists and the refusals itself and turns every tool call,
// prompt and resource request into one bridge request to the running
// application. The console program and every remote session use it unchanged.
//
//   auto handler = std::make_shared<McpServerHandler>(context);
//   serve_jsonrpc(source, sink, handler);
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_server/protocol/jsonrpc.h"

namespace vorma::app::mcp_server {

class McpServerHandler : public RpcHandler {
public:
  explicit McpServerHandler(std::shared_ptr<mcp_bridge::BridgeContext> context);

  // Answers every request; unknown methods fail with -32601 and their name.
  RpcResult handle_request(std::string_view method, const Json& params, RpcPeer& peer) override;

  // The session's tool record named exactly `name`, from its surface snapshot.
  std::optional<Json> get_tool(std::string_view name) const;

  const std::shared_ptr<mcp_bridge::BridgeContext>& context() const { return context_; }

private:
  RpcResult initialize(const Json& params);

  std::shared_ptr<mcp_bridge::BridgeContext> context_;
};

} // namespace vorma::app::mcp_server
