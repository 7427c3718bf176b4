// The engine's status reads for the front end: whether the speech models the
// settings ask for are loaded, the per-model statuses, and the running import
// batch.
//
//   {"engine_get_models_ready", 9, CommandMode::Sync, engine_get_models_ready_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::engine {

// Whether the loaded speech-model set was loaded for the settings'
// `asrModelVersion`; false while none is loaded.
CommandResult engine_get_models_ready_command(CommandContext& call);

// The engine's model-status map: {name: {"phase", "progress"}}; empty while
// no engine is registered.
CommandResult engine_get_model_statuses_command(CommandContext& call);

// The running import batch's status, or null when none runs. Needs no
// application state, so it answers from the first call on; never refuses.
CommandResult engine_get_import_batch_command(CommandContext& call);

} // namespace vorma::app::engine
