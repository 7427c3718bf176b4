// The bubble's commands that put questions to the assistant and act on its
// answers: ask, ask again, the next steps after a meeting, and hearing an
// answer again. Each hands the work to the assistant host (`AppState::assistant`)
// and returns once the host has admitted or refused it; none waits for a turn.
//
//   {"agent_ask", 26, Async, agent_window::agent_ask_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// {question} -> the turn state after admission. Refused while the assistant
// is off (before anything else is looked at), then without an assistant for
// the moment ("Give the assistant a name and a folder before asking it
// anything."), then with the host's own text.
CommandResult agent_ask_command(CommandContext& call);
// {id} (an earlier turn) -> the turn state; refused as `agent_ask`.
CommandResult agent_ask_again_command(CommandContext& call);
// {id} (a proposed next step) -> the turn state, or the host's refusal.
CommandResult agent_do_next_step_command(CommandContext& call);
// {id} (a proposed next step) -> null, or the host's refusal.
CommandResult agent_skip_next_step_command(CommandContext& call);
// -> the host's next-step cards, a JSON array; answered while the assistant is off.
CommandResult agent_next_steps_command(CommandContext& call);
// {id} (an answered turn) -> null, or the host's refusal; answered while off.
CommandResult agent_say_again_command(CommandContext& call);

} // namespace vorma::app::agent_window
