// The drive: runs an admitted turn to its settled record, then the questions
// that waited behind it, one at a time, until none is left or the slot's
// generation moves on (a stop, a start over, quitting), which makes it drop
// its turn at the next check without publishing. It blocks while a run
// lasts: start it on the blocking pool.
//
//   core->start_task(app, [&app, core, entry, admitted] {
//     drive_turn(app, core, entry, admitted.generation, admitted.stamp);
//   });
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/agent_window/host/turn_slot.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

// A quiet turn is shown after this long at the latest.
inline constexpr std::chrono::seconds kQuietReveal{30};

void drive_turn(AppHandle& app, std::shared_ptr<TurnCore> core, WaitingEntry entry,
                std::uint64_t generation, StateStamp first);

} // namespace vorma::app::agent_window
