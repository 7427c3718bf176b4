// Placeholder until this module is built.
#include "app/mcp_server/catalogue/surface_listing.h"

namespace vorma::app::mcp_server {

std::optional<McpPromptKind> is_mcp_prompt_name(std::string_view) { return std::nullopt; }
std::string_view prompt_name(McpPromptKind) { return ""; }
mcp_bridge::Surface list_surface(const mcp_bridge::Mode&) { return {}; }

} // namespace vorma::app::mcp_server
