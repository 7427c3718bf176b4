// What follows the end of a recording for the assistant: the write-up turn
// and the post-meeting latch, each started once the stopped meeting's
// assistant is read, and the release of the meeting's pin once nothing holds
// it any more, after which the assistant answers from the active workspace.
//
//   start_after_meeting(app, MeetingRef{id, generation});   // a stopped recording
//   release_discarded_assistant(app);                        // a discarded one
//   on_meeting_ended(app);   // whenever the assistant may have become idle
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
struct MeetingRef;
namespace settings {
struct AgentProfile;
}
} // namespace vorma::app

namespace vorma::app::agent_window {

// Releases the ended meeting's pin unless a turn works or waits, a recording
// or an import is active or starting, or the latch is open; after a release
// the bubble hears which assistant answers now and the ear's presence is
// looked at again. Of concurrent calls only one finds the pin.
void on_meeting_ended(AppHandle& app);

// How long the after-meeting work waits for the microphone to be let go, and
// how it waits (tests give a clock and a sleep that advances it).
struct MicrophoneWait {
  std::chrono::milliseconds limit{10000};
  std::chrono::milliseconds step{100};
  std::function<std::chrono::steady_clock::time_point()> now; // none: the steady clock
  std::function<void(std::chrono::milliseconds)> sleep;       // none: this thread sleeps
};

enum class MicrophoneFree { Free, TimedOut };

// Free once the application state is there and no recording or import is
// active or starting; timed out when that is still not so after the limit.
// Blocks the calling task.
MicrophoneFree wait_microphone_free(AppHandle& app, const MicrophoneWait& wait = {});

// One after-meeting action for the stopped meeting's assistant (through the
// assistant's gate): nothing, or why it did not happen.
using AfterMeetingAction =
    std::function<Status(AppHandle&, const settings::AgentProfile&, const MeetingRef&)>;

// The write-up turn and the post-meeting latch as such actions.
Status end_of_meeting_turn(AppHandle& app, const settings::AgentProfile& profile,
                           const MeetingRef& meeting);
Status post_meeting_latch_action(AppHandle& app, const settings::AgentProfile& profile,
                                 const MeetingRef& meeting);

// Reads the stopped meeting's assistant (the meeting's own pin, else the
// active workspace), optionally checks its back end, runs `action` with it,
// and then tries the release. Every failure is one log line naming `label`
// ("agent: no <label>: <why>"). Runs on the blocking pool (its caller's task).
// Without the application state it ends at once, releasing nothing.
void run_after_meeting(AppHandle& app, const MeetingRef& meeting, std::string_view label,
                       bool check_backend, const AfterMeetingAction& action);

// Waits for the microphone, then opens the post-meeting latch through
// `run_after_meeting`; a microphone still taken is logged and the latch dropped.
void post_meeting_latch(AppHandle& app, const MeetingRef& meeting, const MicrophoneWait& wait = {});

// A discarded recording: waits for the microphone, then tries the release; a
// microphone still taken is logged and a later idle state releases the pin.
void release_discarded_assistant(AppHandle& app, const MicrophoneWait& wait = {});

// The last step of a stopped recording's post-stop work when the assistant is
// set up: starts the latch waiter and the end-of-meeting runner as tasks on
// the blocking pool and returns at once.
void start_after_meeting(AppHandle& app, const MeetingRef& meeting,
                         const MicrophoneWait& wait = {});

} // namespace vorma::app::agent_window
