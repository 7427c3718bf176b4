// The profile page's search for a speaker's voice in the meetings it is not
// listed in: every recorded meeting is re-matched without writing, and the
// meetings where lines would go to the speaker come back graded.
//
//   {"db_scan_speaker_meetings", 15, Async, &speaker::commands::db_scan_speaker_meetings_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::speaker::commands {

// `speakerId`: {"hasVoiceRefs", "candidates": [ScanCandidate]}, most claimed
// lines first. A speaker without references answers at once with no
// candidates and no progress; otherwise `speaker:scan_progress` {speakerId,
// done, total} goes out before each meeting and once at the end. Failures:
// "failed to fetch voice references: {}" and the scan's texts.
CommandResult db_scan_speaker_meetings_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
