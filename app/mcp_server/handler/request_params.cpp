#include "app/mcp_server/handler/request_params.h"

namespace vorma::app::mcp_server {

std::optional<std::string> string_param(const Json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  const auto member = params.find(key);
  if (member == params.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

std::optional<Json> object_param(const Json& params, std::string_view key) {
  if (!params.is_object()) return Json::object();
  const auto member = params.find(key);
  if (member == params.end() || member->is_null()) return Json::object();
  if (!member->is_object()) return std::nullopt;
  return *member;
}

std::unexpected<RpcError> rpc_error(int code, std::string_view message) {
  return std::unexpected(RpcError{code, std::string(message)});
}

} // namespace vorma::app::mcp_server
