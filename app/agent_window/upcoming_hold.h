// Holding the assistant's ear on screen for a meeting about to start: which
// upcoming meetings have an assistant of their own, the planning step the
// meeting-starting scheduler runs on every pass, the release it runs when
// neither its cards nor the hold are wanted, and the hand-over of the
// resulting change to the ear's presence worker.
//
//   auto change = plan_upcoming_hold(app, *settings, rows, visible_rows, now_seconds());
//   hold_ear_for_upcoming(change.phase, app);
//   sleep_for(change.next);   // when the held meeting next needs a look
#pragma once

#include <span>
#include <vector>

#include "app/agent_window/meeting_countdown.h"
#include "app/meetings/meeting.h"

namespace vorma::app {
class AppHandle;
}
namespace vorma::app::settings {
struct AgentSettings;
struct Settings;
} // namespace vorma::app::settings

namespace vorma::app::agent_window {

// The meetings, in their order, that pin an assistant workspace which resolves
// to an assistant ("none" pins no assistant), each as the countdown holds it:
// id, title and planned start.
std::vector<PendingMeeting> agent_for_upcoming_meetings(std::span<const meetings::Meeting> upcoming,
                                                        const settings::AgentSettings& agents);

// Whether any meeting may be held: `agentWindowEnabled` and
// `agentWindowBeforeMeetings` are both on, no recording or import session is
// active or starting (`session_busy`), and an active assistant is set up.
bool upcoming_hold_allowed(const settings::Settings& settings, bool session_busy);

// The planning step: the countdown is pruned to `upcoming` (every scheduled
// meeting read) and holds the meeting it chooses among those of `visible` (the
// ones the calendar display shows) that have an assistant, or none when no
// meeting may be held. Gives the hold change (phase) and when to plan again
// (next). Changes nothing without the application state or its assistant.
CountdownOutcome plan_upcoming_hold(AppHandle& app, const settings::Settings& settings,
                                    std::span<const meetings::Meeting> upcoming,
                                    std::span<const meetings::Meeting> visible, double now);

// The release step: the held meeting is sent away for good (until it moves)
// and nothing is held. Changes nothing without the application state.
CountdownOutcome release_upcoming_hold(AppHandle& app);

// Logs and tells the presence worker when the ear became held (Entered) or is
// no longer held (Left) for a meeting about to start; Unchanged does nothing.
void hold_ear_for_upcoming(WindowPhase change, AppHandle& app);

} // namespace vorma::app::agent_window
