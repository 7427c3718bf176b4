/*
 * Reaches the assistant host from a command in two steps, each with its own error: first the
 * application state, then the assistant inside it. The caller gets shared ownership.
 */
#include "app/agent_window/internal/command_host.h"

#include "app/agent_window/assistant_host.h"
#include "app/frame/state.h"

namespace vorma::app::agent_window::internal {

Result<std::shared_ptr<AssistantHost>> command_host(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto state, call.state());
  if (!state->assistant)
    return fail("state not managed for field `assistant` on command `{}`", call.command());
  return state->assistant;
}

} // namespace vorma::app::agent_window::internal
