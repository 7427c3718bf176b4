// The runner of the write tools: picks the entry of a write tool by its
// catalogue index and runs it on the caller's thread (a blocking-pool thread)
// over the library. Each entry decodes its own arguments and reports the
// follow-up effects of what it changed.
//
//   ToolOutcome outcome = write_tools(*state->db, 0, args, context);   // update-meeting
//   apply_tool_effects(app, outcome.effects);
#pragma once

#include "app/mcp_server/tools/tool_context.h"
#include "app/mcp_server/tools/tool_outcome.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::mcp_server {

// Write index 0 to 4 in catalogue order; any other index is an internal
// error "Unknown write tool {index}".
ToolOutcome write_tools(database::DbPool& db, int write_index, const Json& args,
                        const ToolCallContext& context);

} // namespace vorma::app::mcp_server
