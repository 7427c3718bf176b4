// The front end's library searches: the command palette's search across
// meetings, people and transcript lines, and the meeting search with its
// filters (the palette's recent-meetings list asks it with a null query and
// limit 5).
//
//   {"db_palette_search", ..., Async, &db_palette_search_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

// `query` (string): answers {"meetings", "people", "segments"}.
CommandResult db_palette_search_command(CommandContext& call);
// `query` (string or null), `filters` (a filter object or null): answers the
// list of meetings. Filters that do not read fail before anything runs.
CommandResult db_search_meetings_command(CommandContext& call);

} // namespace vorma::app::transcript
