// The fixed entries of the MCP tool catalogue: for each tool its wire name,
// title, description, argument record and the four behaviour hints, by group
// and index.
//
//   const ToolText& tool = read_tool_texts()[2];    // get-meeting
//   auto schema = argument_schema(*tool.arguments);
#pragma once

#include <span>
#include <string_view>

#include "app/mcp_server/catalogue/internal/argument_record.h"

namespace vorma::app::mcp_server::internal {

struct ToolHints {
  bool read_only = false;
  bool destructive = false;
  bool idempotent = false;
  bool open_world = false;
};

struct ToolText {
  std::string_view name;
  std::string_view title;
  std::string_view description;
  // Null for a tool without arguments: its schema is the fixed empty object.
  const SchemaRecord* arguments = nullptr;
  ToolHints hints;
};

// By index within their group: seven read tools, five write tools, one local.
std::span<const ToolText> read_tool_texts();
std::span<const ToolText> write_tool_texts();
const ToolText& import_tool_text();

// Appended, after one space, to get-transcript's description on every surface
// but the owner's, whose transcripts come whole.
extern const std::string_view kLongTranscriptParagraph;

} // namespace vorma::app::mcp_server::internal
