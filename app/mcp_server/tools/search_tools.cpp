// Placeholder until this tool is built; the dispatcher already routes to it.
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

ToolOutcome search_transcripts_entry(database::DbPool&, const ReadToolContext&, const Json&) {
  return ToolOutcome::success(text_tool_result("This tool is not available yet."));
}

ToolOutcome find_meetings_entry(database::DbPool&, const ReadToolContext&, const Json&) {
  return ToolOutcome::success(text_tool_result("This tool is not available yet."));
}

} // namespace vorma::app::mcp_server
