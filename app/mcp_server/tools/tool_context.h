// What every MCP tool of the bridge host receives beside its arguments: who
// calls (their surface and client name), the calendar settings of the moment,
// and what the interface and the recorder showed when the call was dispatched.
//
//   ToolCallContext context{.live = capture_live_context(state), .surface = McpSurface::Remote};
//   if (context.surface == McpSurface::Library) hide_meetings_marked_none();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/live_preview/live_preview.h"
#include "app/settings/settings_calendar.h"

namespace vorma::app::mcp_server {

// The caller's surface as the tools see it. Only Library hides meetings
// whose agentWorkspaceId is 'none'.
enum class McpSurface : std::uint8_t { Owner = 0, Remote = 1, Library = 2 };

// The moment a tool call was dispatched: the recording's live lines (empty
// when nothing records), the meeting the main window shows and the meeting
// being recorded.
struct LiveContext {
  std::vector<engine::LivePreviewLine> live_lines;
  std::optional<std::string> viewed_meeting_id;
  std::optional<std::string> active_meeting_id;
};

// The read tools' view of a call.
struct ReadToolContext {
  LiveContext live;
  // Absent for the library surface's read-only calls; tools then use the
  // calendar settings' defaults.
  std::optional<settings::CalendarSettings> calendar;
  McpSurface surface = McpSurface::Owner;
};

struct ToolCallContext {
  LiveContext live;
  // The corrected client name, at most 256 characters; add-note signs with it.
  std::optional<std::string> client_name;
  std::optional<settings::CalendarSettings> calendar;
  McpSurface surface = McpSurface::Owner;

  ReadToolContext read_view() const { return {live, calendar, surface}; }
};

} // namespace vorma::app::mcp_server
