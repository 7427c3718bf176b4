// Placeholder until this tool is built; the dispatcher already routes to it.
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

ToolOutcome get_open_meeting_entry(database::DbPool&, const ReadToolContext&, const Json&) {
  return ToolOutcome::success(text_tool_result("This tool is not available yet."));
}

void wait_for_transcript(AppHandle&, const Json&, int, McpSurface, std::function<void()> done) {
  done();
}

} // namespace vorma::app::mcp_server
