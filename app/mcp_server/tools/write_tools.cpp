#include "app/mcp_server/tools/write_tools.h"

#include <array>
#include <string>

#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

namespace {
using WriteEntry = ToolOutcome (*)(database::DbPool&, const ToolCallContext&, const Json&);

// In catalogue order: the write index is the position.
constexpr std::array<WriteEntry, 5> kWriteEntries = {
    update_meeting_entry,   edit_action_point_entry,        add_note_entry,
    schedule_meeting_entry, cancel_scheduled_meeting_entry,
};
} // namespace

ToolOutcome write_tools(database::DbPool& db, int write_index, const Json& args,
                        const ToolCallContext& context) {
  if (write_index < 0 || write_index >= static_cast<int>(kWriteEntries.size()))
    return ToolOutcome::failure(
        internal_error("Unknown write tool " + std::to_string(write_index)));
  return kWriteEntries[static_cast<std::size_t>(write_index)](db, context, args);
}

} // namespace vorma::app::mcp_server
