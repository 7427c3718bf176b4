// Hold-to-talk's start from the ear: the checks that refuse it, the press
// for a live meeting (the meeting's own microphone hears the question) or the
// question microphone opened outside one, and the refusal shown on the ear.
//
//   {"agent_listen_start", 26, Sync, agent_window::agent_listen_start_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// -> null once listening has started, else the refusal text: "The assistant
// is not on screen.", "vorma is importing a file.", "vorma is dictating right
// now." or the microphone's own text; "A meeting is using the microphone." is
// followed by what to do instead when an assistant applies.
CommandResult agent_listen_start_command(CommandContext& call);

} // namespace vorma::app::agent_window
