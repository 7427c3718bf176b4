// Placeholder until this module is built.
#include "app/mcp_server/catalogue/tool_catalogue.h"

namespace vorma::app::mcp_server {

std::optional<ToolId> classify_tool(std::string_view) { return std::nullopt; }
std::string_view tool_name(ToolId) { return ""; }
ToolCatalogue::ToolCatalogue(mcp_bridge::Mode mode) : mode_(mode) {}
std::optional<Json> ToolCatalogue::next() { return std::nullopt; }
std::optional<std::string> legacy_tool_redirect(std::string_view) { return std::nullopt; }

} // namespace vorma::app::mcp_server
