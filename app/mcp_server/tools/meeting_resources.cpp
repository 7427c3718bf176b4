// Placeholder until this tool is built; the dispatcher already routes to it.
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

mcp_bridge::McpReply meeting_prompt_entry(database::DbPool&, std::string_view, const Json&) {
  return mcp_bridge::reply::Failed{"Prompts are not available yet."};
}

mcp_bridge::McpReply read_resource_entry(database::DbPool&, std::string_view) {
  return mcp_bridge::reply::Failed{"Resources are not available yet."};
}

mcp_bridge::McpReply list_resources_entry(database::DbPool&) {
  return mcp_bridge::reply::ResourceList{};
}

} // namespace vorma::app::mcp_server
