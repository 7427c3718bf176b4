// Hold-to-talk from the ear. Its start: the checks that refuse it, the press
// for a live meeting (the meeting's own microphone hears the question) or the
// question microphone opened outside one, and the refusal shown on the ear.
// Its release: the press's microphone lines (in a meeting) or what the
// question microphone heard, asked as a question.
//
//   {"agent_listen_start", 26, Sync, agent_window::agent_listen_start_command},
#pragma once

#include <string_view>

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// -> null once listening has started, else the refusal text: "The assistant
// is not on screen.", "vorma is importing a file.", "vorma is dictating right
// now." or the microphone's own text; "A meeting is using the microphone." is
// followed by what to do instead when an assistant applies.
CommandResult agent_listen_start_command(CommandContext& call);

// -> the turn state after the heard words were taken as a question, else the
// refusal: the microphone's ("Nothing was said.", "The microphone is not
// open.", "The microphone stopped working."), the switch's, "Give the
// assistant a name and a folder before asking it anything." or the
// admission's. Every refusal is also shown on the ear.
CommandResult agent_listen_stop_command(CommandContext& call);

// The page of window `label` went away (reloaded, crashed, closed): a hold
// that page began and never released is dropped and its microphone closed,
// on the blocking pool; what it heard is not asked. Any other hold stays.
void end_hold_of_gone_page(AppHandle& app, std::string_view label);

} // namespace vorma::app::agent_window
