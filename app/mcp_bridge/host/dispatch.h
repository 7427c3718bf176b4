// Answers one decoded bridge request: holds an agent job's calls to the
// library, decides on one settings snapshot, opens the activity record,
// routes the request (tools, prompts, resources and imports on the blocking
// pool), applies a write tool's effects, writes the activity row, and only
// then hands the reply over.
//
//   dispatch_bridge_request(app, std::move(request), BridgeCaller::Ordinary,
//                           [socket](HostReply reply) { send(host_reply_line(reply)); });
#pragma once

#include <functional>
#include <stop_token>

#include "app/mcp_bridge/host/host_reply.h"
#include "app/mcp_bridge/host/request_gate.h"
#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::mcp_bridge {

inline constexpr std::string_view kDispatchPanicked = "dispatch panicked";
// The reply of a call whose client hung up before its tool ran; nobody reads it.
inline constexpr std::string_view kClientGone = "the client hung up";

using ReplyDone = std::function<void(HostReply)>;

// Calls `done` exactly once, on a runtime thread and never on the caller's
// stack, after the request's activity row (if it has one) is written. On the
// library and remote surfaces a read tool's structured result becomes a text
// holding its compact JSON fenced as library data; the owner gets it as it is.
// Once `client_gone` is requested a transcript wait ends and a tool that has
// not started never runs: the row records the call as cancelled.
void dispatch_bridge_request(AppHandle& app, BridgeRequest request, BridgeCaller caller,
                             ReplyDone done, std::stop_token client_gone = {});

} // namespace vorma::app::mcp_bridge
