// The go-live of a session: the staged start becomes the live recording. The
// meeting row moves to 'recording' (or is created) in one transaction, then
// the session's live meeting, call tracking and per-recording state are set.
//
//   auto live = persist_session_start(app, /*live=*/true, start_stamp);
//   if (!live) abort_start();
#pragma once

#include <cstdint>
#include <optional>

#include "app/engine/engine_neighbours.h" // GoLiveRecord

namespace vorma::app::engine {

// Nothing when no start was staged or the database step failed (the staged
// start is then cleared).
std::optional<GoLiveRecord> persist_session_start(AppHandle& app, bool live,
                                                  std::uint64_t start_stamp);

} // namespace vorma::app::engine
