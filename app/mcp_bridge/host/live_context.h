// What the interface and the recorder show at the moment a tool call is
// dispatched, copied on the asynchronous side so that the tool, on the
// blocking pool, takes none of their locks.
//
//   mcp_server::ToolCallContext context{.live = capture_live_context(*state)};
#pragma once

#include "app/mcp_server/tools/tool_context.h"

namespace vorma::app {
struct AppState;
}

namespace vorma::app::mcp_bridge {

// The viewed meeting, the recorded meeting and the live preview lines, each
// read under its own lock in that order.
mcp_server::LiveContext capture_live_context(const AppState& state);

} // namespace vorma::app::mcp_bridge
