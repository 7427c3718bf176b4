// The user's move of one transcript line to a speaker, and the shared tail
// every other manual speaker command ends in: `reassign_segment_tx` decides
// whether a move is needed and commits it, `apply_reassignment` announces it
// and settles what depends on it.
//
//   VORMA_ASSIGN_OR_RETURN(auto outcome, reassign_segment_tx(app, ReassignOrigin::Manual, id,
//   who)); if (outcome) apply_reassignment(app, id, who, *outcome);
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands/command_result.h"
#include "app/speaker/commands/live_audio.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/plan.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
class CommandContext;
struct AppState;
} // namespace vorma::app

namespace vorma::app::speaker::commands {

// Why a move is asked for: the user picked a speaker for a line, or named the
// voice of a clip from the unassigned queue (whose row may be stale).
enum class ReassignOrigin { Manual, Identify };

// What the blocking part needs, gathered on the calling task.
struct ReassignContext {
  std::shared_ptr<AppState> state;
  std::optional<std::string> active_meeting_id;
  std::optional<LiveClipSource> live_audio; // the recording's capture, while one runs
};

// Never fails; `state` is the registered application state.
ReassignContext build_reassign_context(AppHandle& app);

// Blocking (a pool thread): loads the line, reads its source's track (from
// the live session when the line's meeting is being recorded) and commits
// through `reassign_commit` with `guard`. The error `store::kStalePickAbort`
// means the guard refused and nothing was written.
Result<ReassignOutcome> reassign_blocking(const ReassignContext& context,
                                          std::string_view segment_id, std::string_view speaker_id,
                                          const store::ReassignGuard& guard);

// Nothing when the line already has the speaker, when an `Identify` row went
// stale (the line is gone or has another speaker) or the guard refused.
Result<std::optional<ReassignOutcome>> reassign_segment_tx(AppHandle& app, ReassignOrigin origin,
                                                           std::string_view segment_id,
                                                           std::string_view speaker_id);

// Everything after a committed move, in order: learning outcome,
// `speaker:batch_assigned` (the moved line first, manual), `db:invalidated`,
// the created and evicted references, the roster or received candidate of a
// newly added participant (and the live vocabulary), the locked-channel
// settle, the live lock-proposal withdrawal and the people title. Never
// fails; failures are logged.
void apply_reassignment(AppHandle& app, std::string_view segment_id, std::string_view speaker_id,
                        const ReassignOutcome& outcome);

// With `full_sweep` the meeting's locked channels are re-attributed and
// announced; without it only a received meeting's lock hints are applied
// (once). Errors are logged as "locked-channel settle failed (meeting={}): {}".
void settle_locked_channels(AppHandle& app, std::string_view meeting_id, bool full_sweep);

// `segmentId`, `speakerId`: null. A line still on its way from the live
// engine keeps the pick for later and is announced provisionally.
CommandResult db_reassign_segment_speaker_command(CommandContext& call);

} // namespace vorma::app::speaker::commands
