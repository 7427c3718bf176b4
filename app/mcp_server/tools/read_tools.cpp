#include "app/mcp_server/tools/read_tools.h"

#include <array>

#include "app/mcp_server/tools/tool_entries.h"

namespace vorma::app::mcp_server {

namespace {
using ReadEntry = ToolOutcome (*)(database::DbPool&, const ReadToolContext&, const Json&);

// In catalogue order: the read index is the position.
constexpr std::array<ReadEntry, 7> kReadEntries = {
    search_transcripts_entry, find_meetings_entry,   get_meeting_entry,   get_transcript_entry,
    get_open_meeting_entry,   find_dictations_entry, get_dictation_entry,
};
} // namespace

ToolOutcome read_tools(database::DbPool& db, int read_index, const Json& args,
                       const ReadToolContext& context) {
  const bool known = read_index >= 0 && read_index < static_cast<int>(kReadEntries.size());
  const ReadEntry entry =
      known ? kReadEntries[static_cast<std::size_t>(read_index)] : kReadEntries.front();
  return entry(db, context, args);
}

} // namespace vorma::app::mcp_server
