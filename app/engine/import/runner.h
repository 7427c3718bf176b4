// The import batch runner: empties the batch one file at a time, waiting
// while a recording runs or starts, while the last recording's post-stop work
// or a summary still runs (later files only, at most 600 s), and while a call
// application holds the microphone; then settles each file in the batch.
//
//   if (enqueued->start_runner) start_import_runner(app);
#pragma once

#include <cstdint>

#include "app/engine/import/import_types.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Starts the runner as a detached task; at most one runs (the batch's
// runner-running flag, set by the admission that calls this).
void start_import_runner(AppHandle& app);

// The runner's cancellation probe for the item taken at `generation`: the
// batch was cancelled since, or the item was pre-empted by a recording start.
bool is_import_cancelled(AppHandle& app, std::uint64_t generation);

} // namespace vorma::app::engine
