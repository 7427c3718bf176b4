// How an MCP tool of the bridge host ends: the protocol's tool result with the
// follow-up effects its change to the library needs, or an MCP error; and how
// that becomes the bridge reply.
//
//   return ToolOutcome::success(structured_result(meeting_json));
//   return ToolOutcome::failure(invalid_params("missing field `meeting_id`"));
//   auto [effects, reply] = tool_outcome_to_reply(std::move(outcome));
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/database/invalidation.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// The protocol's call-tool result: text content items, optional structured
// content and an optional error flag.
struct ToolResult {
  std::vector<std::string> texts;
  std::optional<Json> structured;
  std::optional<bool> is_error;
};

struct McpError {
  int code = kInternalError;
  std::string message;
};

namespace effect {
// The front end must refetch these domains.
struct Invalidate {
  std::vector<database::DbDomain> domains;
};
// The meeting's title changed; its exported files must follow.
struct TitleChanged {
  std::string meeting_id;
  std::string new_title;
  std::optional<std::string> previous_title;
  double started_at = 0;
};
// The meeting left the library or its lists; open views must drop it.
struct Gone {
  std::string meeting_id;
  std::vector<database::DbDomain> domains;
};
} // namespace effect

using ToolEffect = std::variant<effect::Invalidate, effect::TitleChanged, effect::Gone>;

struct ToolOutcome {
  std::variant<ToolResult, McpError> value;
  // Only a success carries effects.
  std::vector<ToolEffect> effects;

  static ToolOutcome success(ToolResult result, std::vector<ToolEffect> effects = {}) {
    return {std::move(result), std::move(effects)};
  }
  static ToolOutcome failure(McpError error) { return {std::move(error), {}}; }
  bool ok() const { return std::holds_alternative<ToolResult>(value); }
};

// A structured result holding `value`.
ToolResult structured_result(Json value);
// One text item with the error flag set: refusals and missing items.
ToolResult text_tool_result(std::string message);
// "Meeting not found: " and the id exactly as received.
ToolResult meeting_not_found_result(std::string_view meeting_id);
McpError invalid_params(std::string message);
McpError internal_error(std::string message);

// -32602 becomes a text reply with isError, any other error a failed reply;
// a success becomes `tool_result_to_reply` of its result with its effects.
std::pair<std::vector<ToolEffect>, mcp_bridge::McpReply> tool_outcome_to_reply(ToolOutcome outcome);

// Structured content wins; otherwise the first text item (empty when there is
// none) with isError only when the flag is present and true.
mcp_bridge::McpReply tool_result_to_reply(const ToolResult& result);

} // namespace vorma::app::mcp_server
