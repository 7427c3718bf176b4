// The user's answers to the queue of unassigned clips: the voice is an
// existing speaker's, a new speaker's, or nobody's the user can name
// ("unknown", "mixed"). A queue row built before the line changed is dropped
// without a word: a newer attribution always wins over the queue.
//
//   VORMA_ASSIGN_OR_RETURN(bool moved, identify_clip(app, segment_id, speaker_id, reviewed));
#pragma once

#include <string_view>

#include "app/commands/command_result.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::speaker::commands {

// Moves the line to the speaker when it is still unassigned; false (nothing
// emitted) for a stale row. With `reviewed` (the user played the clip) the
// reference learned from it is stamped reviewed before it is announced; a
// failed stamp is only logged.
Result<bool> identify_clip(AppHandle& app, std::string_view segment_id, std::string_view speaker_id,
                           bool reviewed);

// `segmentId`, `speakerId`, `reviewed`: null.
CommandResult db_identify_unassigned_clip_command(CommandContext& call);
// `label` (kept as given), `segmentId`, `reviewed`: null. The new speaker
// stays only when the line was moved to it; otherwise it is deleted again
// and `db:invalidated` names `speakers`.
CommandResult db_create_speaker_and_identify_clip_command(CommandContext& call);
// `segmentId`, `verdict` ("unknown" or "mixed"): null; a line that got a
// speaker meanwhile is left alone and nothing is announced.
CommandResult db_dismiss_unassigned_clip_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
