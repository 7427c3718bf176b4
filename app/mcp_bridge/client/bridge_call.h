// One request to the running application over the library's bridge socket:
// connect, write the request line, read one reply line, decode it, all within
// a time limit the caller picks. Nothing is retried.
//
//   auto reply = bridge_call(*context, msg::McpResourceList{}, std::chrono::seconds(10));
//   if (!reply) answer_not_running();
#pragma once

#include <chrono>
#include <stop_token>
#include <string_view>

#include "app/mcp_bridge/client/bridge_context.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "vorma-core/error.h"

namespace vorma::app::mcp_bridge {

// The reply, recording its boot id in the context. Errors: the system's
// message when no application listens (no socket, connection refused),
// "app did not reply" when the limit passes, "the request was cancelled"
// once `cancel` is requested (the connection is closed at once, which tells
// the application to stop), or what the decoder found.
Result<McpReply> bridge_call(BridgeContext& context, const BridgeMessage& message,
                             std::chrono::milliseconds limit, std::stop_token cancel = {});

// The same round trip for `listSurface` with the context's mode, decoded as a
// surface listing; its boot id is the caller's to record.
Result<Stamped<Surface>> bridge_list_surface(BridgeContext& context,
                                             std::chrono::milliseconds limit);

// A tool call's limit: 30 s plus its `wait_ms` argument when that is a whole
// number from 0 up, capped at 20000 ms.
std::chrono::milliseconds tool_call_limit(const Json& args);

// The media type of a meeting resource, the same in the listing, the
// templates and a read: "text/markdown" for `meeting://{id}/transcript` and
// `meeting://{id}/summary`, "application/json" for the rest (the recent
// recordings and a meeting's metadata).
std::string_view resource_mime_type(std::string_view uri);

// The `resourceList` entries as the protocol's resources, one per entry in
// order, each with its URI's media type.
Json resources_from_entries(const std::vector<ResourceEntry>& entries);

} // namespace vorma::app::mcp_bridge
