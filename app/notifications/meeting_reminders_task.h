// The meeting-starting scheduler: one background task for the life of the
// process that, at least every 15 seconds, reads the upcoming scheduled
// meetings, raises each one's "meeting.starting" card once shortly before it
// starts, and lets the assistant's ear stay on screen for a meeting that is
// about to start. Each pass reads what it needs through `ReminderSources`,
// so tests run passes over their own clock, meetings and card raiser.
//
//   start_meeting_starting_scheduler(app);   // once, at start-up
//
//   MeetingStartingScheduler scheduler(fake_sources);
//   auto sleep = scheduler.pass();           // the cards went to fake_sources.raise
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/agent_window/meeting_countdown.h"
#include "app/meetings/meeting.h"
#include "app/notifications/meeting_reminders.h"
#include "app/notifications/notification_card.h"
#include "vorma-core/error.h"

namespace vorma::app {
class AppHandle;
}

namespace vorma::app::notifications {

inline constexpr std::string_view kReminderLogTarget = "notifications::meeting_starting";

// What a pass reads and whom it tells.
struct ReminderSources {
  // The current settings; null while the application state is not built,
  // which makes the pass do nothing.
  std::function<std::shared_ptr<const settings::Settings>()> settings;
  // Blocking: every scheduled meeting whose start lies after half an hour
  // ago, earliest first. May throw.
  std::function<Result<std::vector<meetings::Meeting>>()> upcoming;
  // The wall clock, seconds since the epoch.
  std::function<double()> now;
  // The meetings a call card offers right now.
  std::function<std::set<std::string>()> offered_by_call_cards;
  // Whether a recording is live.
  std::function<bool()> recording_live;
  // The ear's planning step over all rows and the displayed ones, and its
  // release step; then the hand-over of the hold change they answer.
  std::function<agent_window::CountdownOutcome(
      const settings::Settings&, std::span<const meetings::Meeting> upcoming,
      std::span<const meetings::Meeting> visible, double now)>
      plan_hold;
  std::function<agent_window::CountdownOutcome()> release_hold;
  std::function<void(agent_window::WindowPhase)> hold_ear;
  // Raises a card through the notification service; true when it is shown.
  std::function<bool(NotificationCard, bool meeting_active)> raise;
};

// The sources of the running application behind `app`.
ReminderSources app_reminder_sources(AppHandle& app);

class MeetingStartingScheduler {
public:
  explicit MeetingStartingScheduler(ReminderSources sources) : sources_(std::move(sources)) {}

  // One pass; gives how long to sleep before the next. A failed or throwing
  // read is logged and ends the pass without cards and without the ear's step.
  std::chrono::milliseconds pass();

  const ShownReminders& shown() const { return shown_; }

private:
  ReminderSources sources_;
  ShownReminders shown_; // only ever touched by the one running pass
};

// Spawns the scheduler over the application's sources, its first pass at
// once, and logs "Meeting-starting scheduler spawned". It runs until the
// process ends.
void start_meeting_starting_scheduler(AppHandle& app);

} // namespace vorma::app::notifications
