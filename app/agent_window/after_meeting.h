// What follows the end of a recording for the assistant: the write-up turn
// and the post-meeting latch, each started once the stopped meeting's
// assistant is read, and the release of the meeting's pin once nothing holds
// it any more, after which the assistant answers from the active workspace.
//
//   on_meeting_ended(app);   // whenever the assistant may have become idle
#pragma once

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::agent_window {

// Releases the ended meeting's pin unless a turn works or waits, a recording
// or an import is active or starting, or the latch is open.
void on_meeting_ended(AppHandle& app);

} // namespace vorma::app::agent_window
