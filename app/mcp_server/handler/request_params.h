// The members of an MCP request's params, read without throwing, and the
// errors that refuse a request.
//
//   auto name = string_param(params, "name");
//   if (!name) return std::unexpected(rpc_invalid_params("`name` must be a string"));
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp_server/protocol/jsonrpc.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

// The member when it is a string.
std::optional<std::string> string_param(const Json& params, std::string_view key);

// The member when it is an object; an empty object when it is absent or null;
// nothing when it is anything else.
std::optional<Json> object_param(const Json& params, std::string_view key);

std::unexpected<RpcError> rpc_error(int code, std::string_view message);
inline std::unexpected<RpcError> rpc_invalid_params(std::string_view message) {
  return rpc_error(rpc_code::kInvalidParams, message);
}
inline std::unexpected<RpcError> rpc_internal_error(std::string_view message) {
  return rpc_error(rpc_code::kInternalError, message);
}

} // namespace vorma::app::mcp_server
