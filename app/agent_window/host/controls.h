// The host's controls beside its turns: stopping (the running turn stops,
// waiting questions end as stopped turns, the consent waiting list empties),
// starting over, quitting, and answering a waiting permission ask.
//
//   stop_turns(app, *core);                 // behind agent_stop
//   if (auto ok = start_over(app, *core); !ok) return ok;   // refused while working
#pragma once

#include <cstddef>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

inline constexpr std::string_view kStillWorking =
    "The assistant is still working. Stop it first, then start over.";

// Stops the running turn (its child ended, its record stamped "stopped"),
// records the waiting questions as stopped turns, empties the consent waiting
// list, then emits "agent:state" and "agent:consent" null. The number of
// turns let go.
std::size_t stop_turns(AppHandle& app, TurnCore& core);

// Refused while a turn runs; otherwise the stop mark and the previous
// exchange are forgotten and the bubble's list starts again.
Status start_over(AppHandle& app, TurnCore& core);

// The application ends: waiting questions are dropped without turns, the
// consent state clears, the running child's job ends, the warm child goes.
void quit_turns(TurnCore& core);

// Answers one waiting permission ask and shows the next one (or none).
Status decide_consent(AppHandle& app, TurnCore& core, std::string_view id, std::string_view answer);

} // namespace vorma::app::agent_window
