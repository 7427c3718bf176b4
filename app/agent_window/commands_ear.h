// The ear page's fit report command: the page tells the width its pill
// wants, that the pill has settled, or that it moved the pill to a side; the
// ear window answers with "agent:ear-fit".
//
//   {"agent_ear_fit", 27, Sync, agent_window::agent_ear_fit_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::agent_window {

// {report: {"kind": "wants", "seq", "width"} | {"kind": "settled", "seq"} |
// {"kind": "anchoring", "anchor": "left" | "right"}} -> null; a report that
// does not read is the command's error.
CommandResult agent_ear_fit_command(CommandContext& call);

} // namespace vorma::app::agent_window
