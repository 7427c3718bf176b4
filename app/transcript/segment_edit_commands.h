// The transcript editor's commands on single lines: change a line's text and
// word timings, its important and redacted flags, split it at the caret, merge
// it into an earlier line, delete it. Each does its database work as one job on
// the blocking pool and, once it succeeded, tells the windows what to fetch again.
//
//   {"db_split_segment", ..., Async, &db_split_segment_command},
#pragma once

#include "app/commands/command_result.h"

namespace vorma::app {
class CommandContext;
}

namespace vorma::app::transcript {

// `segmentId`, `text`, optional `wordTimings` (text or null; stored as given,
// absent or null as NULL). Null; "insights". Failures: "Failed to update
// segment text {id}: {}", "Task join error: {}".
CommandResult db_update_segment_text_command(CommandContext& call);

// `segmentId`, `important`, `redacted` (booleans). Null; "speakers". Failures:
// "Failed to update segment annotations {id}: {}", "Task join error: {}".
CommandResult db_update_segment_annotations_command(CommandContext& call);

// `segmentId`, `newId`, `textBefore`, `textAfter`, `splitOffset` (unsigned, in
// UTF-16 code units). The new second line as a segment object; "insights",
// "unclaimedLines". Failures: the split's texts, "Task join error: {}".
CommandResult db_split_segment_command(CommandContext& call);

// `absorbingId`, `deletedId`. The merged line as a segment object; "insights",
// "unclaimedLines", then the meeting's people title is refreshed. Failures: the
// merge's texts, "Task join error: {}".
CommandResult db_merge_segments_command(CommandContext& call);

// `segmentId`. Null; "speakers", then the people title of the line's meeting
// is refreshed (none for an unknown id). Failures: the lookup's text, "Failed
// to delete segment {id}: {}", "Task join error: {}".
CommandResult db_delete_segment_command(CommandContext& call);

} // namespace vorma::app::transcript
