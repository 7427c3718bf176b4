// Saying an answer on the user's request: the hear request of a held spoken
// part (the `agent_hear` command) and the replay of the answer last spoken
// (`agent_say_again`). Both return at once; the saying runs as a task.
//
//   hear_turn(app, core, "turn-4");              // said now, or first in the queue
//   VORMA_TRY(say_again(app, core, "turn-3"));   // "A voice is already playing.", ...
#pragma once

#include <memory>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

inline constexpr std::string_view kCannotSayAgain = "That answer can't be played again.";

// The running turn's held spoken part is said in a stream; an answer held for
// the user is said once no turn runs (first in the queue behind the running
// one, replacing a voicing that waited; questions keep their places; the new
// state is emitted). Any other id: nothing.
void hear_turn(AppHandle& app, const std::shared_ptr<TurnCore>& core, std::string_view turn_id);

// Says the answer last spoken (or the held one) again, showing how far it
// has come on that turn; a refused replay keeps the turn's earlier `said`.
// Refused while a voice plays ("A voice is already playing.") or an answer
// is under way ("An answer is under way. Play this again once it ends.").
Status say_again(AppHandle& app, const std::shared_ptr<TurnCore>& core, std::string_view turn_id);

} // namespace vorma::app::agent_window
