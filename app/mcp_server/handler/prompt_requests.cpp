#include "app/mcp_server/handler/prompt_requests.h"

#include <chrono>

#include "app/mcp_bridge/client/bridge_call.h"
#include "app/mcp_bridge/client/surface_follow.h"
#include "app/mcp_server/handler/reply_mapping.h"
#include "app/mcp_server/handler/request_params.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::BridgeContext;
using mcp_bridge::Mode;
namespace reply = mcp_bridge::reply;

constexpr std::chrono::seconds kPromptLimit{10};

Json prompt_result(std::string_view text, const std::optional<std::string>& description) {
  Json result = {{"messages", Json::array({{{"role", "user"},
                                            {"content", {{"type", "text"}, {"text", text}}}}})}};
  if (description) result["description"] = *description;
  return result;
}

RpcResult render_prompt(BridgeContext& context, std::string name, Json args) {
  if (!context.library_folder()) return rpc_internal_error(kMissingBridgeText);
  auto answer = mcp_bridge::bridge_call(
      context, mcp_bridge::msg::McpPrompt{std::move(name), std::move(args)}, kPromptLimit);
  if (!answer) return prompt_result(kNotRunningText, std::nullopt);
  if (const auto* prompt = std::get_if<reply::Prompt>(&*answer))
    return prompt_result(prompt->text, prompt->description);
  if (const auto* failed = std::get_if<reply::Failed>(&*answer))
    return rpc_invalid_params(failed->message);
  return prompt_result(kUnexpectedReplyText, std::nullopt);
}

} // namespace

RpcResult list_prompts(BridgeContext& context, RpcPeer& peer) {
  if (context.mode().kind != Mode::Kind::Owner) return Json{{"prompts", Json::array()}};
  const auto changes = mcp_bridge::refresh_surface(context);
  mcp_bridge::notify_list_changes(peer, {.tools = changes.tools, .prompts = false});
  return Json{{"prompts", context.surface_snapshot().payload.prompts}};
}

RpcResult get_prompt(BridgeContext& context, const Json& params, RpcPeer& peer) {
  if (context.mode().kind != Mode::Kind::Owner)
    return rpc_invalid_params("This server has no prompts.");
  const auto name = string_param(params, "name");
  if (!name) return rpc_invalid_params("`name` must be a string");
  auto args = object_param(params, "arguments");
  if (!args) return rpc_invalid_params("`arguments` must be an object");
  RpcResult answer = render_prompt(context, *name, *std::move(args));
  mcp_bridge::follow_surface(context, peer);
  return answer;
}

} // namespace vorma::app::mcp_server
