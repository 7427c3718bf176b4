/*
 * Answers a session's two tool methods from a shared bridge context. A call is checked in a fixed
 * order: parameter shapes, a task request, a legacy name, a missing library folder, then the local
 * refusal. What passes becomes one bridge message whose type follows the session's mode. A reply,
 * a refusal and a failure to reach the application all travel as one outcome type, which is mapped
 * to the result at the end. Both methods consult the context's surface snapshot, and list_tools
 * refreshes it first.
 */
#include "app/mcp_server/handler/tool_call.h"

#include "app/mcp_bridge/client/bridge_call.h"
#include "app/mcp_bridge/client/surface_follow.h"
#include "app/mcp_server/handler/reply_mapping.h"
#include "app/mcp_server/handler/request_params.h"
#include "vorma-core/log.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::BridgeContext;
using mcp_bridge::Mode;
namespace msg = mcp_bridge::msg;

constexpr std::string_view kTarget = "vorma_app::mcp_server";

// Whether the redirect text names, as its replacement, a tool the session lists.
bool names_listed_tool(const BridgeContext& context, std::string_view redirect) {
  const auto snapshot = context.surface_snapshot();
  if (!snapshot.payload.tools.is_array()) return false;
  for (const auto& tool : snapshot.payload.tools) {
    const auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) continue;
    // The leading "; use " and the closing full stop make the name match whole: "get-meeting" is
    // not found in "; use get-meeting-notes.".
    const std::string marker = "; use " + name->get<std::string>() + ".";
    if (redirect.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

mcp_bridge::BridgeMessage tool_message(const Mode& mode, std::string name, Json args) {
  switch (mode.kind) {
  case Mode::Kind::Owner: return msg::McpTool{std::move(name), std::move(args)};
  case Mode::Kind::Library: return msg::ReadTool{std::move(name), std::move(args)};
  case Mode::Kind::Remote: return msg::RemoteTool{std::move(name), std::move(args), mode.writes};
  }
  // Reached only if `kind` holds none of the listed values; the call then goes out as a read.
  return msg::ReadTool{std::move(name), std::move(args)};
}

ToolCallOutcome forward_tool_call(BridgeContext& context, const std::string& name, const Json& args,
                                  std::stop_token cancel) {
  // Comes before the refusal, so without a library folder even a forbidden tool reports the
  // missing bridge.
  if (!context.library_folder()) return MissingBridge{};
  if (auto refusal = local_refusal(context.mode(), classify_tool(name)))
    return mcp_bridge::reply::Text{std::string(*refusal), true};
  auto reply = mcp_bridge::bridge_call(context, tool_message(context.mode(), name, args),
                                       mcp_bridge::tool_call_limit(args), cancel);
  if (!reply) {
    // Returns before the log line, so a call the client cancelled is not recorded as a failure to
    // reach the application.
    if (cancel.stop_requested()) return NotRunning{}; // never answered
    log::info(kTarget, "[mcp] `{}` did not reach vorma: {}", name, reply.error().message);
    return NotRunning{};
  }
  return *std::move(reply);
}

} // namespace

RpcResult list_tools(BridgeContext& context, RpcPeer& peer) {
  const auto changes = mcp_bridge::refresh_surface(context);
  // The answer itself carries the new tools; only a prompt change needs telling.
  mcp_bridge::notify_list_changes(peer, {.tools = false, .prompts = changes.prompts});
  return Json{{"tools", context.surface_snapshot().payload.tools}};
}

RpcResult call_tool(BridgeContext& context, const Json& params, RpcPeer& peer) {
  const auto name = string_param(params, "name");
  if (!name) return rpc_invalid_params("`name` must be a string");
  const auto args = object_param(params, "arguments");
  if (!args) return rpc_invalid_params("`arguments` must be an object");

  // No tool of this server runs as a task.
  if (params.contains("task")) {
    if (snapshot_tool(context, *name))
      return rpc_invalid_params("Tool does not support task-based invocation");
    return rpc_internal_error("Task processing not implemented");
  }
  // The redirect is shown only if its replacement is in this session's listing; otherwise the old
  // name is answered like an unknown tool.
  if (const auto redirect = legacy_tool_redirect(*name)) {
    if (names_listed_tool(context, *redirect)) return tool_text_result(*redirect, true);
    return rpc_invalid_params("tool not found");
  }

  ToolCallOutcome outcome = forward_tool_call(context, *name, *args, peer.cancellation());
  // The client has dropped the call: its answer is never sent.
  if (peer.cancellation().stop_requested()) return rpc_internal_error("The call was cancelled.");
  mcp_bridge::follow_surface(context, peer);
  return map_bridge_reply(std::move(outcome), context.mode(), *name, context);
}

std::optional<std::string_view> local_refusal(const Mode& mode, std::optional<ToolId> tool) {
  // An unknown name is not refused here, which leaves the answer to the application.
  if (!tool || tool->group == ToolGroup::Read || mode.kind == Mode::Kind::Owner)
    return std::nullopt;
  // Tested before the exception for remote writes, so a remote session with writes is still
  // refused a local tool.
  if (tool->group == ToolGroup::Local) return kLocalOnlyRefusal;
  if (mode.kind == Mode::Kind::Remote && mode.writes) return std::nullopt;
  return kReadOnlyRefusal;
}

} // namespace vorma::app::mcp_server
