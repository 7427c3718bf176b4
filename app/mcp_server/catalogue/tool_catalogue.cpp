/*
 * Turns the fixed tool texts into protocol records and resolves tool names. A catalogue position
 * maps to a ToolId and the ToolId to its text; classify_tool and the ToolCatalogue walk both go
 * through these two steps, so they agree on order and identity. The mode decides which groups are
 * offered and whether one description gets an extra paragraph. Removed names sit in a separate
 * table that classify_tool does not consult, so a caller has to ask legacy_tool_redirect about
 * them.
 */
#include "app/mcp_server/catalogue/tool_catalogue.h"

#include <array>
#include <string>

#include "app/mcp_server/catalogue/internal/argument_schema.h"
#include "app/mcp_server/catalogue/internal/tool_texts.h"

namespace vorma::app::mcp_server {
namespace {

using internal::ToolText;

// 7 read + 5 write + 1 local = 13. The three counts must change together and match the text
// tables, since positions and bounds checks rest on them.
constexpr int kCatalogueSize = 13;
constexpr int kReadCount = 7;
constexpr int kWriteCount = 5;

// The catalogue order: the read tools, the write tools, then import-file.
ToolId catalogue_id(int position) {
  // Position 6 gives {Read, 6}, 7 gives {Write, 0}, 11 gives {Write, 4} and 12 gives {Local, 0}.
  // Larger positions would also give Local, so callers stop at kCatalogueSize.
  if (position < kReadCount) return {ToolGroup::Read, position};
  if (position < kReadCount + kWriteCount) return {ToolGroup::Write, position - kReadCount};
  return {ToolGroup::Local, 0};
}

const ToolText* tool_text(ToolId id) {
  switch (id.group) {
  case ToolGroup::Read:
    // Ids reach this from callers of tool_name, so the index is checked before the cast, which
    // would turn -1 into a huge offset.
    if (id.index < 0 || id.index >= kReadCount) return nullptr;
    return &internal::read_tool_texts()[static_cast<std::size_t>(id.index)];
  case ToolGroup::Write:
    if (id.index < 0 || id.index >= kWriteCount) return nullptr;
    return &internal::write_tool_texts()[static_cast<std::size_t>(id.index)];
  case ToolGroup::Local: return &internal::import_tool_text();
  }
  return nullptr;
}

bool offers(const mcp_bridge::Mode& mode, ToolGroup group) {
  switch (mode.kind) {
  case mcp_bridge::Mode::Kind::Owner: return true;
  case mcp_bridge::Mode::Kind::Remote:
    // A remote client is offered 12 tools with writes and 7 without; import-file is withheld
    // either way.
    return group != ToolGroup::Local && (mode.writes || group == ToolGroup::Read);
  case mcp_bridge::Mode::Kind::Library: return group == ToolGroup::Read;
  }
  return false;
}

std::string description_for(const ToolText& tool, const mcp_bridge::Mode& mode) {
  std::string description(tool.description);
  // Only the owner is sent a transcript whole; everyone else reads it in parts.
  if (tool.name == "get-transcript" && mode.kind != mcp_bridge::Mode::Kind::Owner) {
    description += ' ';
    description += internal::kLongTranscriptParagraph;
  }
  return description;
}

Json input_schema(const ToolText& tool) {
  if (tool.arguments == nullptr) return Json{{"type", "object"}, {"properties", Json::object()}};
  // Returning by value copies the shared schema, so a record can be changed or moved without
  // touching the cached object.
  return *internal::argument_schema(*tool.arguments);
}

Json tool_record(const ToolText& tool, const mcp_bridge::Mode& mode) {
  return Json{
      {"name", tool.name},
      {"title", tool.title},
      {"description", description_for(tool, mode)},
      {"inputSchema", input_schema(tool)},
      {"annotations",
       {{"readOnlyHint", tool.hints.read_only},
        {"destructiveHint", tool.hints.destructive},
        {"idempotentHint", tool.hints.idempotent},
        {"openWorldHint", tool.hints.open_world}}},
  };
}

struct LegacyName {
  std::string_view old_name;
  std::string_view replacement;
};

constexpr std::array<LegacyName, 11> kLegacyNames{{
    {"list-meetings", "find-meetings"},
    {"get-summary", "get-meeting"},
    {"list-action-points", "get-meeting"},
    {"update-meeting-title", "update-meeting"},
    {"update-summary", "update-meeting"},
    {"add-meeting-tag", "update-meeting"},
    {"remove-meeting-tag", "update-meeting"},
    {"update-chapters", "update-meeting"},
    {"create-action-point", "edit-action-point"},
    {"update-action-point", "edit-action-point"},
    {"delete-action-point", "edit-action-point"},
}};

} // namespace

std::optional<ToolId> classify_tool(std::string_view name) {
  for (int position = 0; position < kCatalogueSize; ++position) {
    const ToolId id = catalogue_id(position);
    // The dereference holds because every position below kCatalogueSize maps to an index within
    // its group's range.
    if (tool_text(id)->name == name) return id;
  }
  return std::nullopt;
}

std::string_view tool_name(ToolId id) {
  const ToolText* tool = tool_text(id);
  return tool ? tool->name : std::string_view{};
}

ToolCatalogue::ToolCatalogue(mcp_bridge::Mode mode) : mode_(mode) {}

std::optional<Json> ToolCatalogue::next() {
  while (position_ < kCatalogueSize) {
    // Advances before the check, so a tool that is not offered is passed over once, and a finished
    // walk stays at 13 and keeps returning nothing.
    const ToolId id = catalogue_id(position_++);
    if (offers(mode_, id.group)) return tool_record(*tool_text(id), mode_);
  }
  return std::nullopt;
}

std::optional<std::string> legacy_tool_redirect(std::string_view name) {
  for (const LegacyName& legacy : kLegacyNames) {
    if (legacy.old_name != name) continue;
    std::string message(legacy.old_name);
    message += " was removed in vorma 1.16; use ";
    message += legacy.replacement;
    message += ". This client's tools/list predates 1.16: reconnect the vorma MCP server to "
               "reload it.";
    return message;
  }
  return std::nullopt;
}

} // namespace vorma::app::mcp_server
