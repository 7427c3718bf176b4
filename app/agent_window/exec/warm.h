// The warm-up of a hold-to-talk press: the Claude Code child for the question
// to come, started with exactly the command the turn's run will build (the
// same program, folder, environment, arguments and system prompt, with the
// same MCP servers), so that the run can hand its prompt to a child that is
// already up. The child waits in the host's warm slot until a run takes it or
// something drops it; a warm-up that was superseded or cancelled meanwhile
// leaves the slot alone.
//
//   std::uint64_t count = host->warm.raise_press_count();
//   start_task(app, [request = WarmRequest{.number = count, ...}]() mutable {
//     warm_child(std::move(request));
//   });
#pragma once

#include <cstdint>
#include <memory>

#include "app/agent_window/prompt/invocation.h"
#include "app/agent_window/runner/runner.h"
#include "app/agent_window/turn/record.h"
#include "app/settings/agent_identity.h"

namespace vorma::app::agent_window {

struct WarmRequest {
  // True: `number` is the request count when the press asked, and the
  // warm-up claims the slot itself. False: the press already marked the slot
  // spawning, with `number` as the generation.
  bool claim = true;
  std::uint64_t number = 0;
  settings::AgentProfile profile;
  // How the turn to come runs: its kind, how far it may act and whether its
  // answer is spoken (each changes the command line or the system prompt).
  TurnKind kind = TurnKind::Asked;
  AccessLevel limit = AccessLevel::Normal;
  bool speaks = false;
  std::shared_ptr<HostRunState> host;
  // Where the program, the PATH, the MCP set-up's parts and the scratch
  // folders come from: the runs' own.
  RunEnvironment environment;
};

// Blocking work (finding the program, writing the set-up, starting the
// child): run on the blocking pool. Ends without a result; whatever goes
// wrong leaves the slot empty or in another warm-up's hands.
void warm_child(WarmRequest request);

} // namespace vorma::app::agent_window
