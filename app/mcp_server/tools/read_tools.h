// The runner of the read tools: picks the entry of a read tool by its
// catalogue index and runs it on the caller's thread (a blocking-pool thread)
// over the library. Each entry decodes its own arguments.
//
//   ToolOutcome outcome = read_tools(*state->db, 2, args, context.read_view());   // get-meeting
#pragma once

#include "app/mcp_server/tools/tool_context.h"
#include "app/mcp_server/tools/tool_outcome.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::mcp_server {

// Read index 0 to 6 in catalogue order; any other index runs
// search-transcripts. Read tools report no effects.
ToolOutcome read_tools(database::DbPool& db, int read_index, const Json& args,
                       const ReadToolContext& context);

} // namespace vorma::app::mcp_server
