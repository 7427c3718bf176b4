// The import running now as a page that loads meanwhile reads it: what
// "import:started" said of it, how long it has run and how far its stored
// lines reach, so that the page shows it with its progress as a page that saw
// it start does (after a reload, or when a start runs an interrupted import
// again before any page is open).
//
//   {"engine_get_running_import", 9, Sync, engine::engine_get_running_import_command},
#pragma once

#include <cstdint>
#include <string_view>

#include "app/commands/command_context.h"
#include "app/engine/import/import_types.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::engine {

// The payload of "import:started": {"meetingId", "fileName", "title",
// "totalMs", "sizeBytes", "fromPhone"}, the names null where unknown.
OrderedJson import_started_json(std::string_view meeting_id, const ImportAnnouncement& announced);

// The end of the meeting's furthest stored line in milliseconds; 0 without lines.
Result<std::uint64_t> processed_import_ms(database::DbPool& db, std::string_view meeting_id);

// The running import once announced: the "import:started" payload under the
// id of its meeting now, with "elapsedMs" (since it was announced) and
// "processedMs" (as `processed_import_ms`, 0 when the library cannot say);
// null while none runs. Needs no application state.
CommandResult engine_get_running_import_command(CommandContext& call);

} // namespace vorma::app::engine
