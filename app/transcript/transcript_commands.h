// The meeting page's transcript reads: every line of a meeting as segment
// objects, and the speakers for the pickers.
//
//   {"db_fetch_segments", ..., Async, &db_fetch_segments_command},
//   {"db_find_speakers", ..., Async, &db_find_speakers_command},
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/command_result.h"
#include "app/screenshot/screenshots.h"
#include "app/speaker/store/speaker_listing.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::transcript {

// From an object ("meetingId", "label"; missing or null: absent; other keys
// ignored) or an array of exactly two elements, each a string or null.
Result<speaker::store::SpeakerFilters> speaker_filters_from_json(const Json& json);

// `meetingId`: the meeting's lines by start time as segment objects, without
// embeddings; [] for a meeting with none or no such meeting. Failures: the
// read's text, "Task join error: {}".
CommandResult db_fetch_segments_command(CommandContext& call);

// `filters` (optional, a SpeakerFilters): the speakers as a JSON array of
// speaker objects. Failures: the read's text, "Task join error: {}".
CommandResult db_find_speakers_command(CommandContext& call);

} // namespace vorma::app::transcript
