// The commands of the bubble ("agent") and the ear ("agent-ear") pages that
// drive the assistant's windows, voice, consent and hold-to-talk state. Each
// does its work directly through the assistant host (`AppState::assistant`)
// and never waits for a turn; those without a result answer null.
//
//   {"agent_decide", 26, Sync, agent_window::agent_decide_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// -> the ear's look record, or null when there is none.
CommandResult agent_ear_look_command(CommandContext& call);
// Shows the bubble with focus, or hides it when it is shown.
CommandResult agent_ear_click_command(CommandContext& call);
// {id}: voices that turn's held answer; the host's refusal as the error.
CommandResult agent_hear_command(CommandContext& call);
// -> [{"name","label","chosen"}]: the installed pack's voices, the identity's
// voice chosen; the host's listing error as the error.
CommandResult agent_voices_command(CommandContext& call);
// {id}: stops saying that turn aloud.
CommandResult agent_stop_speaking_command(CommandContext& call);
CommandResult agent_ear_drag_command(CommandContext& call);
CommandResult agent_ear_open_command(CommandContext& call);
CommandResult agent_bubble_hide_command(CommandContext& call);
// {height} (logical units): the bubble page's content height.
CommandResult agent_bubble_height_command(CommandContext& call);
// {text}: onto the system clipboard; the clipboard's failure as the error.
CommandResult agent_copy_command(CommandContext& call);
// The running turn stops, waiting questions end, the consent list empties.
CommandResult agent_stop_command(CommandContext& call);
// -> null, or the host's refusal (a turn still runs; the assistant is off).
CommandResult agent_start_over_command(CommandContext& call);
// -> {"kind": "idle" | "working" | "queued" | "stopped", ...}.
CommandResult agent_turn_state_command(CommandContext& call);
// -> the assistant set-up that applies now, or null.
CommandResult agent_profile_command(CommandContext& call);
// {id, answer} ("allow", "alwaysAllow"; anything else declines) -> null, or the host's refusal.
CommandResult agent_decide_command(CommandContext& call);
// -> the front waiting permission ask, or null.
CommandResult agent_waiting_consent_command(CommandContext& call);
// -> whether hold-to-talk can start now; false while the assistant is off.
CommandResult agent_can_listen_command(CommandContext& call);
// Closes an open post-meeting latch.
CommandResult agent_latch_stop_command(CommandContext& call);

// Whether the assistant that applies now answers aloud; false before the
// application state exists or when no assistant applies.
bool current_agent_speaks(AppHandle& app);

} // namespace vorma::app::agent_window
