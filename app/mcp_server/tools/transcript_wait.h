// The transcript wait: holds a get-transcript call that carries `wait_ms` and
// a `since` watermark, for at most 20 seconds, until the recorded meeting has
// a line saved after `since` or about ten more seconds of speech show in the
// live preview. It never holds a thread: it looks again on timers and runs its
// database check on the blocking pool.
//
//   if (auto request = transcript_wait_request(args, read_index, surface))
//     start_transcript_wait(*request, runtime_wait_hooks(app, *request), std::move(done));
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "app/engine/live_preview/live_preview.h"
#include "app/mcp_server/tools/tool_context.h"
#include "vorma-core/error.h"
#include "vorma-core/json.h"

namespace vorma::app::database {
class DbPool;
}

namespace vorma::app::mcp_server {

inline constexpr std::chrono::milliseconds kLongestTranscriptWait{20000};
// How often a waiting call looks at the live preview's change counter; the
// preview's own signal can only be waited on by blocking a thread.
inline constexpr std::chrono::milliseconds kTranscriptWaitPoll{100};
// Seconds of new speech in the preview that end a wait.
inline constexpr double kNewSpeechSeconds = 10.0;

struct TranscriptWaitRequest {
  std::string meeting_id;
  std::optional<std::string> source; // absent: every source counts
  double since = 0;
  McpSurface surface = McpSurface::Owner;
  std::chrono::milliseconds limit{0}; // at most kLongestTranscriptWait
};

// The request a get-transcript call asks to wait for, or nothing when it does
// not (another tool, arguments not an object, `wait_ms` absent, 0 or not a
// whole number, `meeting_id` or `since` not a string, `since` not a date).
// Whether the meeting is being recorded is the wait's own first check.
std::optional<TranscriptWaitRequest> transcript_wait_request(const Json& args, int read_index,
                                                             McpSurface surface);

// Blocking: whether the meeting has a line of the request's source saved
// after `since`. On a surface other than the owner's, a meeting the caller may
// not see (before or after that look) also answers true, so the wait ends and
// the tool says the meeting is not found.
Result<bool> transcript_wait_check(database::DbPool& db, const TranscriptWaitRequest& request);

// What the wait watches and how it schedules itself.
struct TranscriptWaitHooks {
  using Clock = std::chrono::steady_clock;
  std::weak_ptr<engine::LivePreview> preview; // gone: the wait ends
  // The meeting being recorded now, if any.
  std::function<std::optional<std::string>()> recording_meeting;
  // Blocking: whether the meeting has a line saved after `since` (a meeting
  // the caller may not see counts as yes; a failure is reported as one).
  std::function<Result<bool>()> has_new_lines;
  std::function<void(std::function<void()>)> run_blocking;
  // Runs the task on a worker after the delay (0: as soon as possible).
  std::function<void(std::chrono::milliseconds, std::function<void()>)> run_after;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::chrono::milliseconds poll = kTranscriptWaitPoll;
  // Requested when the caller has gone: the wait ends at its next look.
  std::stop_token caller_gone;
};

// Starts the wait; `done` runs exactly once, through `run_after`, when it ends.
void start_transcript_wait(const TranscriptWaitRequest& request, TranscriptWaitHooks hooks,
                           std::function<void()> done);

} // namespace vorma::app::mcp_server
