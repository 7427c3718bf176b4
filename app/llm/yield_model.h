// Stops the built-in model server for a live recording, unless a manual run
// or a chapter regeneration uses it or the idle manager stopped it just now.
//
//   yield_model(app, /*force=*/true);   // the recording start, on a thread of its own
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::llm {

// Blocks. `force`: stop (clear the ready flag, bump the generation) even
// when the server is not running.
void yield_model(AppHandle& app, bool force);

} // namespace vorma::app::llm
