// The thirteen MCP tools: names, titles, descriptions, input schemas and
// hints, which surface offers which, and where removed names point now.
//
//   auto tool = classify_tool("get-meeting");        // {Read, 2}
//   ToolCatalogue tools(Mode::library());
//   while (auto record = tools.next()) list.push_back(*record);
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/mcp_bridge/wire/bridge_wire.h"
#include "vorma-core/json.h"

namespace vorma::app::mcp_server {

enum class ToolGroup { Read, Write, Local };

struct ToolId {
  ToolGroup group = ToolGroup::Read;
  int index = 0;
  bool operator==(const ToolId&) const = default;
};

// The group and index of a current tool name (bytes compared exactly).
std::optional<ToolId> classify_tool(std::string_view name);
std::string_view tool_name(ToolId id);

// The tool records a surface offers, built one at a time in catalogue order.
class ToolCatalogue {
public:
  explicit ToolCatalogue(mcp_bridge::Mode mode);
  // The next offered tool's protocol `Tool` object; nothing once done.
  std::optional<Json> next();

private:
  mcp_bridge::Mode mode_;
  int position_ = 0;
};

// "<old> was removed in vorma 1.16; use <new>. This client's tools/list
// predates 1.16: reconnect the vorma MCP server to reload it." for the eleven
// removed names; nothing for any other.
std::optional<std::string> legacy_tool_redirect(std::string_view name);

} // namespace vorma::app::mcp_server
