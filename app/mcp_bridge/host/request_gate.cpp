#include "app/mcp_bridge/host/request_gate.h"

#include <utility>

#include "app/mcp_server/catalogue/surface_listing.h"
#include "app/mcp_server/catalogue/tool_catalogue.h"

namespace vorma::app::mcp_bridge {

namespace {

using mcp_server::ToolGroup;

// The switch of a tool's permission group.
bool tool_allowed(mcp_server::ToolId id, const settings::McpPermissions& permissions) {
  switch (id.group) {
  case ToolGroup::Read:
    // Read indexes 5 and 6 are the dictation tools.
    return id.index >= 5 ? permissions.read_dictations : permissions.read_meetings;
  case ToolGroup::Write:
    // Write indexes 3 and 4 are the scheduling tools.
    return id.index >= 3 ? permissions.schedule_meetings : permissions.edit_meetings;
  case ToolGroup::Local: return permissions.import_files;
  }
  return false;
}

std::string unknown_tool_text(const std::string& name) {
  if (auto redirect = mcp_server::legacy_tool_redirect(name)) return std::move(*redirect);
  return "Unknown tool: " + name;
}

std::optional<std::string> switch_text(bool allowed) {
  if (allowed) return std::nullopt;
  return std::string(kTurnedOff);
}

std::optional<std::string> gate_owner_tool(const std::string& name,
                                           const settings::McpPermissions& permissions) {
  const auto id = mcp_server::classify_tool(name);
  if (!id) return unknown_tool_text(name);
  return switch_text(tool_allowed(*id, permissions));
}

std::optional<std::string> gate_remote_tool(const msg::RemoteTool& call,
                                            const settings::McpPermissions& permissions) {
  const auto id = mcp_server::classify_tool(call.name);
  if (id && id->group == ToolGroup::Write && !call.writes) return std::string(kOnlyReads);
  if (id && id->group == ToolGroup::Local) return std::string(kOnlyLocal);
  return gate_owner_tool(call.name, permissions);
}

std::optional<std::string> gate_read_tool(const msg::ReadTool& call,
                                          const settings::McpPermissions& permissions,
                                          BridgeCaller caller) {
  if (caller == BridgeCaller::AgentJob) return std::nullopt;
  const auto id = mcp_server::classify_tool(call.name);
  if (!id || id->group != ToolGroup::Read) return std::nullopt;
  return switch_text(tool_allowed(*id, permissions));
}

} // namespace

void hold_to_library(BridgeRequest& request) {
  if (auto* call = std::get_if<msg::McpTool>(&request.message))
    request.message = msg::ReadTool{std::move(call->name), std::move(call->args)};
  else if (auto* remote = std::get_if<msg::RemoteTool>(&request.message))
    request.message = msg::ReadTool{std::move(remote->name), std::move(remote->args)};
}

std::optional<std::string> gate_request(const BridgeMessage& message,
                                        const settings::McpPermissions& permissions,
                                        BridgeCaller caller) {
  return std::visit(
      [&](const auto& m) -> std::optional<std::string> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, msg::McpTool>) {
          return gate_owner_tool(m.name, permissions);
        } else if constexpr (std::is_same_v<M, msg::ReadTool>) {
          return gate_read_tool(m, permissions, caller);
        } else if constexpr (std::is_same_v<M, msg::RemoteTool>) {
          return gate_remote_tool(m, permissions);
        } else if constexpr (std::is_same_v<M, msg::McpPrompt>) {
          if (!mcp_server::is_mcp_prompt_name(m.name)) return "Unknown prompt: " + m.name;
          return switch_text(permissions.read_meetings);
        } else if constexpr (std::is_same_v<M, msg::McpResourceRead> ||
                             std::is_same_v<M, msg::McpResourceList>) {
          return switch_text(permissions.read_meetings);
        } else if constexpr (std::is_same_v<M, msg::StartImport>) {
          return switch_text(permissions.import_files);
        } else {
          static_assert(std::is_same_v<M, msg::ListSurface>);
          return std::nullopt;
        }
      },
      message);
}

HostReply refusal_reply(const BridgeMessage& message, std::string text) {
  if (std::holds_alternative<msg::McpTool>(message) ||
      std::holds_alternative<msg::ReadTool>(message) ||
      std::holds_alternative<msg::RemoteTool>(message))
    return McpReply{reply::Text{std::move(text), true}};
  if (std::holds_alternative<msg::StartImport>(message))
    return ImportReply{std::nullopt,
                       ImportRejection{ImportRejection::Reason::Unavailable, std::move(text)}};
  return McpReply{reply::Failed{std::move(text)}};
}

} // namespace vorma::app::mcp_bridge
