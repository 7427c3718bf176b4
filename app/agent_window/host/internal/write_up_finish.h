// What happens to a settled write-up turn: it is shown, kept with its next
// steps unless a newer meeting's write-up was kept meanwhile (at most four,
// oldest first, one per turn), and an "agent.proposal" card points the user
// to the steps when no meeting is being recorded.
//
//   finish_write_up(app, core, {profile, "m-1", generation, proposals}, settled);
#pragma once

#include <cstdint>
#include <string>

#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

struct TurnCore;

struct WriteUpOrigin {
  settings::AgentProfile profile;
  std::string meeting_id;
  std::uint64_t generation = 0;
  std::uint64_t proposals = 0; // the number of steps the reply proposed
};

void finish_write_up(AppHandle& app, TurnCore& core, const WriteUpOrigin& origin,
                     const AgentTurn& turn);

// Whether a meeting is being recorded for the card: a recording session is
// live or starting, or an import runs.
bool meeting_being_recorded(AppHandle& app);

} // namespace vorma::app::agent_window
