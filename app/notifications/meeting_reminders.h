// The "meeting.starting" reminder, worked out without input or output: which
// switches are on, the key that makes each meeting's card show once, which
// upcoming meetings are due a card at a given time, the card's content, and
// how long the scheduler sleeps between passes. The task that reads the
// library and raises the cards is in meeting_reminders_task.h.
//
//   prune_shown(shown, rows);
//   for (const Meeting& m : due_reminders(visible, now, switches.lead_secs, shown, offered))
//     raise(meeting_starting_data(m, now, recording_live));
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/meetings/meeting.h"
#include "app/notifications/notification_card.h"

namespace vorma::app::settings {
struct Settings;
}

namespace vorma::app::notifications {

// The longest sleep between two passes, and the usual one.
inline constexpr std::chrono::milliseconds kReminderPassInterval{15000};
// Added to the assistant's own next-look delay, so that the pass lands just
// after the change it waits for rather than just before it.
inline constexpr std::chrono::milliseconds kReminderPlannerSlack{200};
// How long after its start a meeting can still get its card.
inline constexpr double kReminderLateSecs = 60;

// What the settings ask of one pass.
struct ReminderSwitches {
  bool cards = false;          // `enabled` and the "meeting.starting" switch
  bool hold = false;           // `agentWindowEnabled` and `agentWindowBeforeMeetings`
  std::uint32_t lead_secs = 0; // `meetingStartingLeadSecs`
  bool operator==(const ReminderSwitches&) const = default;
};
ReminderSwitches reminder_switches(const settings::Settings& settings);

// One meeting at one planned start: a meeting moved to another start is
// another reminder.
struct ReminderKey {
  std::string meeting_id;
  std::int64_t start_secs = 0; // truncated toward zero; 0 for a start that is not a number
  auto operator<=>(const ReminderKey&) const = default;
};
ReminderKey reminder_key(const meetings::Meeting& meeting);

// The reminders whose card was shown in this run of the program.
using ShownReminders = std::set<ReminderKey>;

// Keeps only the keys of meetings still among `rows` at the same start.
void prune_shown(ShownReminders& shown, std::span<const meetings::Meeting> rows);

// The meetings of `visible`, in their order, that are due a card at `now`:
// planned start from one minute ago up to `lead_secs` ahead (both included),
// not shown yet, and not offered by a call card right now (`offered` ids).
std::vector<meetings::Meeting> due_reminders(std::span<const meetings::Meeting> visible, double now,
                                             std::uint32_t lead_secs, const ShownReminders& shown,
                                             const std::set<std::string>& offered);

// Whole minutes until `start`, rounded down and kept in 32 bits: -1 for a
// meeting that began less than a minute ago, 0 within its last minute.
std::int32_t minutes_until_start(double start, double now);

// The card's buttons: "join" when there is a link (labelled "Join and record"
// only when nothing is being recorded and the meeting records automatically),
// else "record" when nothing is being recorded and the meeting records
// automatically; none otherwise.
std::optional<std::vector<NotificationAction>>
meeting_starting_actions(bool recording_live, bool has_join_link, bool skip_auto_record);

// The card's content for `meeting` at `now`.
NotificationData meeting_starting_data(const meetings::Meeting& meeting, double now,
                                       bool recording_live);

// The sleep after a pass: the assistant's next-look delay plus a little, at
// most the pass interval; the pass interval when it asked for none.
std::chrono::milliseconds reminder_sleep(std::optional<std::chrono::nanoseconds> planner_next);

} // namespace vorma::app::notifications
