// Placeholder until this module is built.
#include "app/mcp_server/handler/server_handler.h"

namespace vorma::app::mcp_server {

McpServerHandler::McpServerHandler(std::shared_ptr<mcp_bridge::BridgeContext> context)
    : context_(std::move(context)) {}

RpcResult McpServerHandler::handle_request(std::string_view method, const Json&, RpcPeer&) {
  return std::unexpected(RpcError{-32601, std::string(method)});
}

} // namespace vorma::app::mcp_server
