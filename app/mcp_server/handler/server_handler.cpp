#include "app/mcp_server/handler/server_handler.h"

#include "app/mcp_server/handler/prompt_requests.h"
#include "app/mcp_server/handler/reply_mapping.h"
#include "app/mcp_server/handler/request_params.h"
#include "app/mcp_server/handler/resources.h"
#include "app/mcp_server/handler/server_greeting.h"
#include "app/mcp_server/handler/tool_call.h"

namespace vorma::app::mcp_server {
namespace {

bool is_list_method(std::string_view method) {
  return method == "tools/list" || method == "prompts/list" || method == "resources/list" ||
         method == "resources/templates/list";
}

// No list is paged (none sends `nextCursor`), so any cursor a client sends
// names no page of it; null stands for none.
bool names_a_page(const Json& params) {
  const auto cursor = params.find("cursor");
  return cursor != params.end() && !cursor->is_null();
}

} // namespace

McpServerHandler::McpServerHandler(std::shared_ptr<mcp_bridge::BridgeContext> context)
    : context_(std::move(context)) {}

RpcResult McpServerHandler::handle_request(std::string_view method, const Json& params,
                                           RpcPeer& peer) {
  auto& context = *context_;
  if (method == "initialize") return initialize(params);
  if (method == "ping") return Json::object();
  if (is_list_method(method) && names_a_page(params))
    return rpc_invalid_params("Invalid cursor: every list here comes whole.");
  if (method == "completion/complete") return Json{{"completion", {{"values", Json::array()}}}};
  if (method == "tools/list") return list_tools(context, peer);
  if (method == "tools/call") return call_tool(context, params, peer);
  if (method == "prompts/list") return list_prompts(context, peer);
  if (method == "prompts/get") return get_prompt(context, params, peer);
  if (method == "resources/templates/list") return list_resource_templates(context.mode());
  if (method == "resources/list") return list_resources(context, peer);
  if (method == "resources/read") return read_resource(context, params, peer);
  // logging/setLevel, resources/subscribe, the task methods and anything else.
  return rpc_error(rpc_code::kMethodNotFound, method);
}

std::optional<Json> McpServerHandler::get_tool(std::string_view name) const {
  return snapshot_tool(*context_, name);
}

RpcResult McpServerHandler::initialize(const Json& params) {
  if (context_->library_folder()) {
    const Json client_info =
        params.contains("clientInfo") ? params["clientInfo"] : Json(Json::object());
    if (auto name = string_param(client_info, "name"))
      context_->offer_client({*std::move(name), string_param(client_info, "version")});
  }
  return initialize_result(context_->mode());
}

} // namespace vorma::app::mcp_server
