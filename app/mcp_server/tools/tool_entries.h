// The entry of every MCP tool, prompt and resource the bridge host runs. Each
// runs synchronously on a blocking-pool thread, over the library database,
// and never touches the network; the dispatcher picks one by the tool's
// catalogue group and index.
//
//   ToolOutcome outcome = get_meeting_entry(*state->db, context.read_view(), args);
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>

#include "app/engine/import/mcp_import.h"
#include "app/mcp_bridge/wire/bridge_wire.h"
#include "app/mcp_server/tools/tool_context.h"
#include "app/mcp_server/tools/tool_outcome.h"
#include "vorma-core/json.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::mcp_server {

// Read tools, by read index 0 to 6. None reports effects.
ToolOutcome search_transcripts_entry(database::DbPool& db, const ReadToolContext& context,
                                     const Json& args);
ToolOutcome find_meetings_entry(database::DbPool& db, const ReadToolContext& context,
                                const Json& args);
ToolOutcome get_meeting_entry(database::DbPool& db, const ReadToolContext& context,
                              const Json& args);
ToolOutcome get_transcript_entry(database::DbPool& db, const ReadToolContext& context,
                                 const Json& args);
ToolOutcome get_open_meeting_entry(database::DbPool& db, const ReadToolContext& context,
                                   const Json& args);
ToolOutcome find_dictations_entry(database::DbPool& db, const ReadToolContext& context,
                                  const Json& args);
ToolOutcome get_dictation_entry(database::DbPool& db, const ReadToolContext& context,
                                const Json& args);

// Write tools, by write index 0 to 4; their effects are applied before the
// reply goes out.
ToolOutcome update_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                 const Json& args);
ToolOutcome edit_action_point_entry(database::DbPool& db, const ToolCallContext& context,
                                    const Json& args);
ToolOutcome add_note_entry(database::DbPool& db, const ToolCallContext& context, const Json& args);
ToolOutcome schedule_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                   const Json& args);
ToolOutcome cancel_scheduled_meeting_entry(database::DbPool& db, const ToolCallContext& context,
                                           const Json& args);

// Holds a get-transcript call that asks to wait (`wait_ms`) until the meeting
// has lines newer than `since`, the wait ends or `caller_gone` is requested;
// calls `done` exactly once, on a runtime worker, never on the caller's stack.
// Every other call is passed on at once.
void wait_for_transcript(AppHandle& app, const Json& args, int read_index, McpSurface surface,
                         std::stop_token caller_gone, std::function<void()> done);

// The import tool and the bridge's own import request. Both block until the
// import is admitted or refused; the caller's access decides what may start.
mcp_bridge::McpReply import_file_entry(AppHandle& app, const Json& args,
                                       engine::McpClientAccess access);
mcp_bridge::ImportReply start_import_entry(AppHandle& app,
                                           const mcp_bridge::msg::StartImport& request,
                                           engine::McpClientAccess access);

// Prompts and resources, always on the owner's view of the library.
mcp_bridge::McpReply meeting_prompt_entry(database::DbPool& db, std::string_view name,
                                          const Json& args);
mcp_bridge::McpReply read_resource_entry(database::DbPool& db, std::string_view uri);
mcp_bridge::McpReply list_resources_entry(database::DbPool& db);

} // namespace vorma::app::mcp_server
