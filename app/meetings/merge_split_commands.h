// The library's meeting split and merge commands. Each runs its transaction
// on the blocking pool and then, before answering, brings the rest of the
// program in step: audio files, the live roster, locked channels, the
// front end's caches and, for a split, both halves' post-meeting work. Once
// the transaction committed, a failure of these steps is logged at error
// level with the command and the meeting ids and never changes the answer.
//
//   {"db_split_meeting", 12, Async, meetings::db_split_meeting_command},
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/commands/command_result.h"
#include "app/meetings/meeting_split.h"
#include "app/meetings/merge_neighbours.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
} // namespace vorma::app

namespace vorma::app::meetings {

// `meetingId`, `segmentId`: cuts the meeting at that line. Answers
// {"original", "newMeeting"}, both meeting records as the split re-read them.
// Failures: the split's texts, "Task join error: {}"; nothing follows them.
CommandResult db_split_meeting_command(CommandContext& call);

// `meetingId`: merges the next ended meeting into it. Null. Failures: the
// merge's texts ("No later ended meeting to merge with", ...), "Task join
// error: {}"; nothing is emitted after a failure.
CommandResult db_merge_with_next_command(CommandContext& call);

// `meetingId`: merges it into the previous ended meeting. Null. Failures as
// above ("No earlier ended meeting to merge with").
CommandResult db_merge_into_previous_command(CommandContext& call);

// Which merge command is at work; its name leads its log lines.
enum class MergeCommand { WithNext, IntoPrevious };

// The split command's steps after its commit: the audio split, the roster,
// "db:invalidated", both re-sweeps, the summary slot for the original, the
// detached `split_follow_up`; then the command's answer.
OrderedJson finish_split(AppHandle& app, const SplitMeetings& halves);

// A merge command's steps after its commit: the assistant choice, the audio
// merge, the secondary forgotten ("meeting:gone"), the primary re-swept and
// retitled, then "db:invalidated".
void finish_merge(AppHandle& app, MergeCommand command, const MergePair& merged);

// The post-meeting work of both halves of a split, the original first, each
// awaited: the post-meeting task, then its actions now, or queued behind the
// running summary, or left to the newer run that delivers them.
// `original_claim`: the summary slot the split claimed for the original, if
// it got it. Blocks.
void split_follow_up(AppHandle& app, const std::string& original_id, const std::string& new_id,
                     std::optional<std::uint64_t> original_claim);

} // namespace vorma::app::meetings
