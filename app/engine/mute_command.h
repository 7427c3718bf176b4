// The front end's mute switch of one source during a recording.
//
//   {"engine_set_muted", 10, CommandMode::Sync, engine_set_muted_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::engine {

// Args `source` ("microphone" or "system") and `muted`: the user's mute of
// that source; answers null, also before an engine is registered. Any other
// source is refused with "engine_set_muted: unknown source '{source}'" and
// changes nothing.
CommandResult engine_set_muted_command(CommandContext& call);

} // namespace vorma::app::engine
