#include "app/mcp_server/tools/tool_outcome.h"

namespace vorma::app::mcp_server {

ToolResult structured_result(Json value) {
  return ToolResult{.texts = {}, .structured = std::move(value), .is_error = false};
}

ToolResult text_tool_result(std::string message) {
  return ToolResult{.texts = {std::move(message)}, .structured = std::nullopt, .is_error = true};
}

ToolResult meeting_not_found_result(std::string_view meeting_id) {
  return text_tool_result("Meeting not found: " + std::string(meeting_id));
}

McpError invalid_params(std::string message) { return {kInvalidParams, std::move(message)}; }

McpError internal_error(std::string message) { return {kInternalError, std::move(message)}; }

std::pair<std::vector<ToolEffect>, mcp_bridge::McpReply>
tool_outcome_to_reply(ToolOutcome outcome) {
  if (auto* error = std::get_if<McpError>(&outcome.value)) {
    if (error->code == kInvalidParams)
      return {{}, mcp_bridge::reply::Text{std::move(error->message), true}};
    return {{}, mcp_bridge::reply::Failed{std::move(error->message)}};
  }
  auto reply = tool_result_to_reply(std::get<ToolResult>(outcome.value));
  return {std::move(outcome.effects), std::move(reply)};
}

mcp_bridge::McpReply tool_result_to_reply(const ToolResult& result) {
  if (result.structured) return mcp_bridge::reply::Structured{*result.structured};
  return mcp_bridge::reply::Text{result.texts.empty() ? std::string() : result.texts.front(),
                                 result.is_error.value_or(false)};
}

} // namespace vorma::app::mcp_server
