// What the record prompt offers before a recording starts: the meeting the
// main window shows, when it is still scheduled, and the other scheduled
// meetings the recording could belong to, best first.
//
//   {"engine_record_preflight", …, engine_record_preflight_command},
#pragma once

#include "app/commands/command_context.h"

namespace vorma::app::engine {

// No args. Answers {"viewed": Meeting or null, "candidates": [Meeting, …]};
// the viewed meeting is never among the candidates. Runs on the blocking pool.
CommandResult engine_record_preflight_command(CommandContext& call);

} // namespace vorma::app::engine
