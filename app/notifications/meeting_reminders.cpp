/*
 * Decides which meetings are due for a reminder card, what the card says and offers, and how long
 * to wait until the next pass. Nothing is kept between calls: the caller passes in the time, the
 * rows and the reminders already shown. due_reminders only reads the shown set, so the caller has
 * to add keys to it, and prune_shown takes out those that no longer apply.
 */
#include "app/notifications/meeting_reminders.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/agent_window/meeting_countdown.h"
#include "app/settings/settings.h"

namespace vorma::app::notifications {

// Cards and hold each need two settings on, and neither depends on the other: the hold can be on
// while cards are off.
ReminderSwitches reminder_switches(const settings::Settings& settings) {
  const auto& cards = settings.notifications;
  return ReminderSwitches{
      .cards = cards.enabled && cards.types.meeting_starting,
      .hold = settings.agent_window_enabled && settings.agent_window_before_meetings,
      .lead_secs = cards.meeting_starting_lead_secs,
  };
}

ReminderKey reminder_key(const meetings::Meeting& meeting) {
  // The same truncation as the ear's countdown keys, so both agree on a meeting.
  return {meeting.id, agent_window::whole_seconds(meeting.started_at)};
}

// Drops each key whose meeting is not in the rows or now starts in another second, so a
// rescheduled meeting can be reminded of again. An empty list of rows clears the whole set.
void prune_shown(ShownReminders& shown, std::span<const meetings::Meeting> rows) {
  ShownReminders current;
  for (const meetings::Meeting& row : rows)
    current.insert(reminder_key(row));
  std::erase_if(shown, [&](const ReminderKey& key) { return !current.contains(key); });
}

std::vector<meetings::Meeting> due_reminders(std::span<const meetings::Meeting> visible, double now,
                                             std::uint32_t lead_secs, const ShownReminders& shown,
                                             const std::set<std::string>& offered) {
  std::vector<meetings::Meeting> due;
  for (const meetings::Meeting& meeting : visible) {
    // Both ends of the window count. With a lead of 60 and now at 1000, a start at 1060 is due and
    // one at 1061 is not yet.
    const double start = meeting.started_at;
    // Written as positive comparisons so that a start that is not a number is never due.
    const bool in_window = start >= now - kReminderLateSecs && start <= now + lead_secs;
    // Shown reminders match by id and start, offered ones by id alone, so an offered meeting stays
    // held back even when its start moves.
    if (!in_window || shown.contains(reminder_key(meeting)) || offered.contains(meeting.id))
      continue;
    due.push_back(meeting);
  }
  return due;
}

std::int32_t minutes_until_start(double start, double now) {
  // Rounds down, also below zero: 90 s ahead gives 1, 30 s ahead gives 0 and 30 s ago gives -1.
  const double minutes = std::floor((start - now) / 60);
  constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
  // The limits below cannot catch this case, as every comparison with a NaN is false, and casting
  // one to an integer is undefined. The same holds for values out of range, hence the clamping
  // before the cast.
  if (std::isnan(minutes)) return 0;
  if (minutes <= kLow) return kLow;
  if (minutes >= kHigh) return kHigh;
  return static_cast<std::int32_t>(minutes);
}

std::optional<std::vector<NotificationAction>>
meeting_starting_actions(bool recording_live, bool has_join_link, bool skip_auto_record) {
  // A live recording cannot take a second one, so the card only offers the call.
  const bool records = !recording_live && !skip_auto_record;
  if (has_join_link)
    return std::vector<NotificationAction>{{"join", records ? "Join and record" : "Join"}};
  if (records) return std::vector<NotificationAction>{{"record", "Record"}};
  // Nothing to join and nothing to record: the result is no list at all rather than an empty one.
  return std::nullopt;
}

NotificationData meeting_starting_data(const meetings::Meeting& meeting, double now,
                                       bool recording_live) {
  NotificationData data;
  data.meeting_id = meeting.id;
  data.meeting_title = meeting.title;
  data.join_url = meeting.meeting_url;
  data.minutes_until_start = minutes_until_start(meeting.started_at, now);
  // The card shows a time span only when it has both ends.
  if (meeting.ended_at) {
    data.scheduled_start = meeting.started_at;
    data.scheduled_end = meeting.ended_at;
  }
  data.actions = meeting_starting_actions(recording_live, meeting.meeting_url.has_value(),
                                          meeting.skip_auto_record);
  return data;
}

std::chrono::milliseconds reminder_sleep(std::optional<std::chrono::nanoseconds> planner_next) {
  if (!planner_next) return kReminderPassInterval;
  // Rounded up, so 1.2 ms counts as 2 ms, and the slack is added on top: the pass should not wake
  // before the planner's moment. The usual interval remains the longest sleep.
  const auto wanted =
      std::chrono::ceil<std::chrono::milliseconds>(*planner_next) + kReminderPlannerSlack;
  return std::min(wanted, kReminderPassInterval);
}

} // namespace vorma::app::notifications
