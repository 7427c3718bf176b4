// Carrying out what a write tool's change to the library needs once the tool
// has returned: the front end refetches the touched domains, exported files
// follow a new title, open views drop a meeting that went.
//
//   auto [effects, reply] = tool_outcome_to_reply(std::move(outcome));
//   apply_tool_effects(app, effects);   // before the activity row and the reply
#pragma once

#include <span>

#include "app/mcp_server/tools/tool_outcome.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::mcp_server {

// One `db:invalidated` with the domains of every Invalidate and Gone effect,
// each once at its first place (none when there are none); then the exports
// of each TitleChanged in order (skipped while the application state is not
// registered); then `meeting:gone` for each Gone meeting in order.
void apply_tool_effects(AppHandle& app, std::span<const ToolEffect> effects);

} // namespace vorma::app::mcp_server
