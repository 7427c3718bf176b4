// The assistant host as the assistant's command bodies reach it: the
// application state's gate, or the command layer's error for a state that is
// not there yet.
//
//   VORMA_ASSIGN_OR_RETURN(auto host, internal::command_host(call));
#pragma once

#include <memory>

#include "app/commands/command_context.h"

namespace vorma::app {
class AssistantHost;
}

namespace vorma::app::agent_window::internal {

// Fails as `CommandContext::state` does when the state (or its assistant) is
// not registered.
Result<std::shared_ptr<AssistantHost>> command_host(CommandContext& call);

} // namespace vorma::app::agent_window::internal
