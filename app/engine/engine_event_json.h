// The byte form of `engine:event`: one compact JSON object per event, keys in
// their fixed order, `type` first, optional keys left out, non-finite numbers
// written as null. Written straight into a text buffer (no JSON tree), since
// utterances are frequent and carry embeddings and word timings.
//
//   std::string payload = engine_event_json(event);
//   emit_engine_event(app, event);            // to every window and in-process listener
#pragma once

#include <string>

#include "vorma-core/error.h"
#include "vorma-engine/lane/engine_event.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

// Appends the event's JSON text to `out`.
void write_engine_event(std::string& out, const vorma::engine::EngineEvent& event);
std::string engine_event_json(const vorma::engine::EngineEvent& event);

// Emits the event as "engine:event"; the shell's error on failure.
Status emit_engine_event(AppHandle& app, const vorma::engine::EngineEvent& event);

// The host's emit: emits and drops the event; a failure is logged
// ("Failed to emit engine event: ...") and not retried.
void host_emit_event(AppHandle& app, vorma::engine::EngineEvent event);

} // namespace vorma::app::engine
