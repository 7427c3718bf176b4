// What one surface lists: its tools sorted by name and, for the owner only,
// the two prompts. Both programs build it: a session starts with it, and the
// application answers `listSurface` with it.
//
//   mcp_bridge::Surface surface = list_surface(Mode::owner());   // 13 tools, 2 prompts
#pragma once

#include <optional>
#include <string_view>

#include "app/mcp_bridge/wire/bridge_wire.h"

namespace vorma::app::mcp_server {

enum class McpPromptKind { SummarizeMeeting, FindActionItems };

// The prompt whose name equals `name` byte for byte.
std::optional<McpPromptKind> is_mcp_prompt_name(std::string_view name);
std::string_view prompt_name(McpPromptKind kind);

mcp_bridge::Surface list_surface(const mcp_bridge::Mode& mode);

} // namespace vorma::app::mcp_server
