#include "app/mcp_server/handler/reply_mapping.h"

#include <string>
#include <utility>

#include "app/mcp_server/handler/request_params.h"
#include "app/text/data_block.h"

namespace vorma::app::mcp_server {
namespace {

using mcp_bridge::Mode;
namespace reply = mcp_bridge::reply;

constexpr std::string_view kOpenMeetingTool = "get-open-meeting";

// No blanks between tokens and object keys in byte order (the codec's maps are sorted).
std::string compact_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json text_item(std::string_view text) { return {{"type", "text"}, {"text", text}}; }

constexpr std::string_view kStructuredContent = "structuredContent";

Json tool_result(Json content, bool is_error) {
  return {{"content", std::move(content)}, {"isError", is_error}};
}

bool is_owner(const Mode& mode) { return mode.kind == Mode::Kind::Owner; }

bool read_only_hint(const mcp_bridge::BridgeContext& context, std::string_view tool_name) {
  const auto tool = snapshot_tool(context, tool_name);
  if (!tool) return false;
  const auto annotations = tool->find("annotations");
  if (annotations == tool->end() || !annotations->is_object()) return false;
  const auto hint = annotations->find("readOnlyHint");
  return hint != annotations->end() && hint->is_boolean() && hint->get<bool>();
}

// The owner gets the value twice: as structured content, and as its JSON text
// for the many clients that hand only `content` to their model. The text is
// written once; the answer line copies it in as the structured content.
RpcValue owner_structured_result(Json value) {
  std::string text = compact_json(value);
  Json result = tool_result(Json::array({text_item(text)}), false);
  result[std::string(kStructuredContent)] = std::move(value);
  return RpcValue(std::move(result), std::string(kStructuredContent), std::move(text));
}

RpcResult map_structured(Json value, const Mode& mode, bool read_only) {
  if (is_owner(mode)) return owner_structured_result(std::move(value));
  // Other surfaces get a read tool's value as fenced text from the host already.
  if (read_only) return rpc_internal_error(kUnexpectedReplyText);
  const std::string fenced = text::library_result_block(compact_json(value));
  return tool_result(Json::array({text_item(fenced)}), false);
}

RpcResult map_reply(mcp_bridge::McpReply payload, const Mode& mode, bool read_only) {
  if (const auto* failed = std::get_if<reply::Failed>(&payload))
    return rpc_internal_error(failed->message);
  if (const auto* text = std::get_if<reply::Text>(&payload))
    return tool_text_result(text->message, text->is_error);
  if (auto* structured = std::get_if<reply::Structured>(&payload))
    return map_structured(std::move(structured->value), mode, read_only);
  return rpc_internal_error("unexpected bridge reply: " + mcp_bridge::describe_reply(payload));
}

// Without the application, `get-open-meeting` still answers: nothing is open.
RpcResult map_absent_app(const Mode& mode, std::string_view tool_name, std::string_view text) {
  if (tool_name != kOpenMeetingTool) return tool_text_result(text, true);
  const Json closed = {{"appRunning", false}, {"live", false}, {"meeting", nullptr}};
  if (is_owner(mode)) return owner_structured_result(closed);
  const std::string fenced = text::library_result_block(compact_json(closed));
  return tool_result(Json::array({text_item(fenced)}), false);
}

} // namespace

Json tool_text_result(std::string_view text, bool is_error) {
  return tool_result(Json::array({text_item(text)}), is_error);
}

std::optional<Json> snapshot_tool(const mcp_bridge::BridgeContext& context, std::string_view name) {
  const auto snapshot = context.surface_snapshot();
  if (!snapshot.payload.tools.is_array()) return std::nullopt;
  for (const auto& tool : snapshot.payload.tools) {
    const auto tool_name = tool.find("name");
    if (tool_name != tool.end() && tool_name->is_string() &&
        tool_name->get_ref<const std::string&>() == name)
      return tool;
  }
  return std::nullopt;
}

RpcResult map_bridge_reply(ToolCallOutcome outcome, const Mode& mode, std::string_view tool_name,
                           const mcp_bridge::BridgeContext& context) {
  if (auto* payload = std::get_if<mcp_bridge::McpReply>(&outcome))
    return map_reply(std::move(*payload), mode, read_only_hint(context, tool_name));
  if (std::holds_alternative<MissingBridge>(outcome))
    return map_absent_app(mode, tool_name, kMissingBridgeText);
  return map_absent_app(mode, tool_name, kNotRunningText);
}

} // namespace vorma::app::mcp_server
