#include "app/mcp_server/handler/resources.h"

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

constexpr std::chrono::seconds kResourceLimit{10};

bool is_owner(const Mode& mode) { return mode.kind == Mode::Kind::Owner; }

Json resource_template(std::string_view uri_template, std::string_view name,
                       std::string_view description, std::string_view mime_type) {
  return {{"uriTemplate", uri_template},
          {"name", name},
          {"description", description},
          {"mimeType", mime_type}};
}

// The round trip for one resource request; nothing when the application
// could not be reached.
std::optional<mcp_bridge::McpReply> ask_application(BridgeContext& context,
                                                    mcp_bridge::BridgeMessage message) {
  auto answer = mcp_bridge::bridge_call(context, message, kResourceLimit);
  if (!answer) return std::nullopt;
  return *std::move(answer);
}

RpcResult list_from_application(BridgeContext& context) {
  if (!context.library_folder()) return rpc_internal_error(kMissingBridgeText);
  const auto answer = ask_application(context, mcp_bridge::msg::McpResourceList{});
  if (!answer) return rpc_internal_error(kNotRunningText);
  if (const auto* list = std::get_if<reply::ResourceList>(&*answer))
    return Json{{"resources", mcp_bridge::resources_from_entries(list->entries)}};
  if (const auto* failed = std::get_if<reply::Failed>(&*answer))
    return rpc_internal_error(failed->message);
  return rpc_internal_error(kUnexpectedReplyText);
}

RpcResult read_from_application(BridgeContext& context, std::string uri) {
  if (!context.library_folder()) return rpc_internal_error(kMissingBridgeText);
  const auto answer = ask_application(context, mcp_bridge::msg::McpResourceRead{std::move(uri)});
  if (!answer) return rpc_internal_error(kNotRunningText);
  if (const auto* resource = std::get_if<reply::Resource>(&*answer)) {
    const Json contents = {{"uri", resource->uri},
                           {"mimeType", mcp_bridge::resource_mime_type(resource->uri)},
                           {"text", resource->text}};
    return Json{{"contents", Json::array({contents})}};
  }
  if (const auto* missing = std::get_if<reply::NotFound>(&*answer))
    return rpc_error(rpc_code::kResourceNotFound, missing->message);
  if (const auto* failed = std::get_if<reply::Failed>(&*answer))
    return rpc_internal_error(failed->message);
  return rpc_internal_error(kUnexpectedReplyText);
}

} // namespace

RpcResult list_resource_templates(const Mode& mode) {
  if (!is_owner(mode)) return Json{{"resourceTemplates", Json::array()}};
  return Json{
      {"resourceTemplates",
       Json::array(
           {resource_template("meeting://{meetingId}", "Recording metadata",
                              "Recording metadata including title, dates, stats, speakers, and "
                              "user-applied tags",
                              "application/json"),
            resource_template("meeting://{meetingId}/transcript", "Recording transcript",
                              "Full recording transcript formatted as markdown with speaker "
                              "labels and timestamps",
                              "text/markdown"),
            resource_template("meeting://{meetingId}/summary", "Recording summary",
                              "Stored LLM-generated meeting summary as markdown. Returns a "
                              "placeholder message when no summary has been persisted yet.",
                              "text/markdown")})}};
}

RpcResult list_resources(BridgeContext& context, RpcPeer& peer) {
  if (!is_owner(context.mode())) return Json{{"resources", Json::array()}};
  RpcResult answer = list_from_application(context);
  mcp_bridge::follow_surface(context, peer);
  return answer;
}

RpcResult read_resource(BridgeContext& context, const Json& params, RpcPeer& peer) {
  if (!is_owner(context.mode()))
    return rpc_error(rpc_code::kResourceNotFound, "This server has no resources.");
  auto uri = string_param(params, "uri");
  if (!uri) return rpc_invalid_params("`uri` must be a string");
  RpcResult answer = read_from_application(context, *std::move(uri));
  mcp_bridge::follow_surface(context, peer);
  return answer;
}

} // namespace vorma::app::mcp_server
