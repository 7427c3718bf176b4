// Placeholder until this tool is built; the dispatcher already routes to it.
#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

mcp_bridge::McpReply import_file_entry(AppHandle&, const Json&, engine::McpClientAccess) {
  return mcp_bridge::reply::Text{"This tool is not available yet.", true};
}

mcp_bridge::ImportReply start_import_entry(AppHandle&, const mcp_bridge::msg::StartImport&, engine::McpClientAccess) {
  return {std::nullopt, mcp_bridge::ImportRejection{mcp_bridge::ImportRejection::Reason::Unavailable, "Importing is not available yet."}};
}

} // namespace vorma::app::mcp_server
