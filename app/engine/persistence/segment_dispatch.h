// Segment dispatch: where an utterance event of the engine becomes part of
// the meeting. Every event keeps the session's bookkeeping (meeting-time
// offset, last speech, talk counters, disclosure nudge, live picks, live
// preview); a committed line is also given its speaker, shown, stored as one
// `segment` row and attributed. Runs on the engine worker thread that raised
// the event; every failure is logged and absorbed.
//
//   handle_segment(app, std::move(event));   // the host's dispatch operation
#pragma once

#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-engine/lane/engine_event.h"
#include "vorma-engine/lane/utterance.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::engine {

void handle_segment(AppHandle& app, vorma::engine::EngineEvent event);

// [{"word":..,"startTime":..,"endTime":..},...] compact; non-finite times as null.
Status serialize_word_timings(std::string& out,
                              const std::vector<vorma::engine::WordTiming>& timings);

} // namespace vorma::app::engine
