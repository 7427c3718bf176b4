// Start-up recovery of meetings an earlier run left unfinished. Runs once,
// right after the library is opened, before anything else uses it:
//
//   VORMA_TRY(recover_unfinished_meetings(*pool));
//   auto resume = finalize_expired_restart(*pool);   // a meeting id to resume, or nothing
//   auto killed = killed_recording(*pool);            // for the rescue of its working folder
//
// Meetings left recording, processing or crashed are ended (imports, with one
// killed before it was filed as an import, get their recorded times back and
// stop cause 'recovered'); rows stuck in 'starting'
// are deleted; the meeting the latest relaunch left 'restarting' is handed
// back for resumption when the relaunch is recent; every other one is ended.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vorma-core/clock.h"
#include "vorma-core/error.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::meetings {

// How recent a relaunch must be for its meeting to be resumed.
inline constexpr double kRestartWindowSeconds = 60.0;

// Ends the unfinished meetings in one transaction (all or nothing), then
// deletes the 'starting' rows. `now` stamps the imports' "phone_ended_here:"
// marker. The latest-started recording (not an import) it ended from
// 'recording' (a run killed mid-recording, whose working audio folder a start
// must still rescue into that meeting) is noted in the same transaction as
// "killed_recording:" + id, for `killed_recording`. Failures: "Failed to
// begin stale recovery: {}", "Failed to read stale imports' recorded starts:
// {}", "Failed to finalize stale recordings: {}", "Failed to finalize import
// {id}: {}", "Failed to note {id} as left recording: {}", "Failed to commit
// stale recovery: {}", "Failed to reap orphaned starting meetings: {}".
Status recover_unfinished_meetings(database::DbPool& pool, double now = now_seconds());

// The recording a recovery noted as left by a kill and no rescue has yet
// forgotten (the latest noted, should there be more). Failure: "Failed to
// read the recording left by a kill: {}".
Result<std::optional<std::string>> killed_recording(database::DbPool& pool);

// Forgets every recording noted as left by a kill, once the start-up rescue
// has looked at the left folders. Failure: "Failed to forget the recording
// left by a kill: {}".
Status forget_killed_recording(database::DbPool& pool);

// An ended meeting whose audio a start-up rescue placed ends where its audio
// ends when that is later: recovery ends it at its last line, or where it
// started, while the audio runs on to the kill. endedAt becomes startedAt +
// `audio_seconds` in that case. True when the row changed. Failure: "Failed to
// end {id} at its audio's length: {}".
Result<bool> end_at_audio_length(database::DbPool& pool, std::string_view meeting_id,
                                 double audio_seconds);

// The latest-ended 'restarting' meeting: its id when it ended less than 60 s
// before `now` (the row stays for recording control to resume); otherwise it
// is set to 'ended' and nothing is returned. Every other 'restarting' meeting
// (left by an earlier relaunch) is set to 'ended' either way; the start-up
// rescue then gives each its audio. Failures: "Failed to query restarting
// meetings: {}", "Failed to finalize expired restarting meeting: {}".
Result<std::optional<std::string>> finalize_expired_restart(database::DbPool& pool,
                                                            double now = now_seconds());

// Ends a meeting whose restart's resume will not go live, while it is still
// 'restarting'; its endedAt (the time of the restart) stands. True when the
// row changed. Failure: "Failed to end restarting meeting {id}: {}".
Result<bool> end_restarting_meeting(database::DbPool& pool, std::string_view meeting_id);

} // namespace vorma::app::meetings
