// The tags of the bridge's unions, in declaration order: a tag's position is
// the variant's index, and readers also take that position in place of the tag.
//
//   std::string_view kind = kMessageKinds[message.index()];   // "readTool"
#pragma once

#include <array>
#include <string_view>

namespace vorma::app::mcp_bridge::internal {

inline constexpr std::array<std::string_view, 8> kMessageKinds = {
    "mcpTool",         "readTool",        "remoteTool",  "mcpPrompt",
    "mcpResourceRead", "mcpResourceList", "startImport", "listSurface"};

inline constexpr std::array<std::string_view, 7> kReplyKinds = {
    "structured", "text", "prompt", "resource", "resourceList", "notFound", "failed"};

inline constexpr std::array<std::string_view, 3> kModeKinds = {"owner", "library", "remote"};

inline constexpr std::array<std::string_view, 5> kRejectionReasons = {
    "busy", "modelsNotReady", "badFile", "unavailable", "unknown"};

} // namespace vorma::app::mcp_bridge::internal
