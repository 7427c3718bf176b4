// What happens once the summary pipeline is through with a meeting's
// post-meeting work: the meeting gets its people-based title where the user
// wants one, and is marked ready to travel to the user's other devices.
//
//   mark_post_work_done(app, meeting_id);   // returns at once; the task runs on the blocking pool
#pragma once

#include <string>
#include <string_view>

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::meetings {

// The completion task's body, blocking: the people-title refresh when people
// titles are on, then `mark_ready`. A failed mark is logged at warn as
// "sync: mark_ready failed meeting={id}: {error}" and not retried; the
// meeting stays queued for the next launch.
void complete_post_work(AppHandle& app, std::string_view meeting_id);

// Starts `complete_post_work` on the blocking pool when the application state
// is available, and returns without waiting.
void mark_post_work_done(AppHandle& app, std::string meeting_id);

} // namespace vorma::app::meetings
