/*
 * Pins down the reminder rules that need no input or output, mostly with tables of cases on and
 * just beyond each limit. Meetings are built at an offset from one fixed time, so the results do
 * not depend on the real clock. The cases go from the settings switches through the due window and
 * the keys to the card's content and the sleep after a pass.
 */
#include "app/notifications/meeting_reminders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/settings/settings.h"
#include "vorma-core/json.h"

namespace vorma::app::notifications {
namespace {

using namespace std::chrono_literals;
using meetings::Meeting;

// At this size a double still resolves steps far below a millisecond, so offsets such as 0.25 or
// 60.5 seconds survive the addition.
constexpr double kNow = 1'700'000'000.0;
// Added to `kNow` it stays not-a-number, so `scheduled` can build a meeting with an unusable
// start.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Meeting scheduled(std::string id, double seconds_ahead) {
  Meeting m;
  m.id = std::move(id);
  m.state = "scheduled";
  m.source = "calendar";
  m.started_at = kNow + seconds_ahead;
  return m;
}

// Keeps the order, so comparing the result checks the order of the meetings too.
std::vector<std::string> ids_of(const std::vector<Meeting>& meetings) {
  std::vector<std::string> ids;
  for (const auto& m : meetings)
    ids.push_back(m.id);
  return ids;
}

TEST(MeetingReminderSwitches, CardsAndHoldEachNeedBothOfTheirSwitches) {
  struct Case {
    bool enabled, meeting_starting, window, before_meetings;
    bool cards, hold;
  };
  // In the second row notifications are off as a whole and the hold is still on: the two answers
  // do not depend on each other. The lead of 90 is expected back in each row, even with both
  // answers false.
  const Case cases[] = {
      {true, true, false, true, true, false},    {false, true, true, true, false, true},
      {true, false, true, false, false, false},  {true, true, true, true, true, true},
      {false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    settings::Settings s;
    s.notifications.enabled = c.enabled;
    s.notifications.types.meeting_starting = c.meeting_starting;
    s.notifications.meeting_starting_lead_secs = 90;
    s.agent_window_enabled = c.window;
    s.agent_window_before_meetings = c.before_meetings;
    EXPECT_EQ(reminder_switches(s), (ReminderSwitches{c.cards, c.hold, 90}));
  }
}

// Which meetings are due a card, one meeting at a time, with the default lead.
TEST(MeetingReminderDue, FromOneMinuteLateToTheLeadBothIncluded) {
  struct Case {
    double ahead;
    bool due;
  };
  // The limits 60 and -60 are due, while half a second beyond either is not. A start that is not a
  // number is not due.
  const Case cases[] = {
      {90, false}, {75, false}, {60.5, false},  {60, true},   {0, true},
      {-45, true}, {-60, true}, {-60.5, false}, {-61, false}, {kNaN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead);
    const std::vector<Meeting> rows{scheduled("m-1", c.ahead)};
    EXPECT_EQ(due_reminders(rows, kNow, 60, {}, {}).size(), c.due ? 1u : 0u);
  }
}

TEST(MeetingReminderDue, ShownAndCallOfferedMeetingsAreLeftOutInOrder) {
  // Against a lead of 60, "b" is already shown, "c" is on a call card and "e" is too far ahead.
  // The second check drops the offer and widens the lead, so "c" and "e" come back while "b" stays
  // out.
  const std::vector<Meeting> rows{scheduled("a", -30), scheduled("b", 10), scheduled("c", 20),
                                  scheduled("d", 30), scheduled("e", 1000)};
  const ShownReminders shown{reminder_key(rows[1])};
  EXPECT_EQ(ids_of(due_reminders(rows, kNow, 60, shown, {"c"})),
            (std::vector<std::string>{"a", "d"}));
  // A longer lead reaches further.
  EXPECT_EQ(ids_of(due_reminders(rows, kNow, 1800, shown, {})),
            (std::vector<std::string>{"a", "c", "d", "e"}));
}

TEST(MeetingReminderKeys, AMovedOrGoneMeetingLosesItsKey) {
  const Meeting standup = scheduled("standup", 30.75);
  const Meeting review = scheduled("review", 40);
  // The fraction is cut off: 30.75 seconds ahead gives the key of 30, the same as the 30.25 used
  // below.
  EXPECT_EQ(reminder_key(standup), (ReminderKey{"standup", static_cast<std::int64_t>(kNow) + 30}));
  // Converting not-a-number to an integer is undefined in C++, so such a start needs a fixed value
  // in its key.
  EXPECT_EQ(reminder_key(scheduled("odd", kNaN)), (ReminderKey{"odd", 0}));

  ShownReminders shown{reminder_key(standup), reminder_key(review)};
  // A fraction of a second later is still the same reminder.
  prune_shown(shown, std::vector<Meeting>{scheduled("standup", 30.25), review});
  EXPECT_EQ(shown.size(), 2u);
  // Moved by ten minutes: a new reminder; the review left the list.
  prune_shown(shown, std::vector<Meeting>{scheduled("standup", 630)});
  EXPECT_TRUE(shown.empty());
}

TEST(MeetingReminderCard, MinutesUntilStartRoundDownAndStayInRange) {
  struct Case {
    double ahead;
    std::int32_t minutes;
  };
  // Rounding goes down, not toward zero: -0.5 seconds gives -1, and -61 gives -2. The huge offsets
  // must stop at the ends of the 32-bit range, because converting an out-of-range double is
  // undefined.
  const Case cases[] = {
      {120, 2},
      {61, 1},
      {60, 1},
      {59.9, 0},
      {0, 0},
      {-0.5, -1},
      {-45, -1},
      {-60, -1},
      {-61, -2},
      {1e300, std::numeric_limits<std::int32_t>::max()},
      {-1e300, std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead);
    EXPECT_EQ(minutes_until_start(kNow + c.ahead, kNow), c.minutes);
  }
}

TEST(MeetingReminderCard, ActionsFollowTheRecordingTheLinkAndTheOptOut) {
  using Actions = std::optional<std::vector<NotificationAction>>;
  struct Case {
    bool live, link, skip;
    Actions actions;
  };
  // The opt-out changes the result only while nothing is being recorded; with a live recording its
  // two values give the same buttons. No button means an absent list, not an empty one.
  const Case cases[] = {
      {false, true, false, Actions{{{"join", "Join and record"}}}},
      {false, true, true, Actions{{{"join", "Join"}}}},
      {true, true, false, Actions{{{"join", "Join"}}}},
      {true, true, true, Actions{{{"join", "Join"}}}},
      {false, false, false, Actions{{{"record", "Record"}}}},
      {false, false, true, std::nullopt},
      {true, false, false, std::nullopt},
      {true, false, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.live << c.link << c.skip);
    EXPECT_EQ(meeting_starting_actions(c.live, c.link, c.skip), c.actions);
  }
}

TEST(MeetingReminderCard, DataCarriesTheMeetingAndTheSpanOnlyWithBothEnds) {
  Meeting m = scheduled("m-1", 45);
  m.title = "Standup";
  m.meeting_url = "https://meet.example/abc";
  m.ended_at = kNow + 945;
  // Compares the whole text, so the order of the fields and the absence of others are checked too.
  // A start 45 seconds ahead counts as 0 whole minutes.
  EXPECT_EQ(notification_data_json(meeting_starting_data(m, kNow, false)).dump(),
            R"({"meetingId":"m-1","meetingTitle":"Standup",)"
            R"("actions":[{"id":"join","label":"Join and record"}],)"
            R"("joinUrl":"https://meet.example/abc","minutesUntilStart":0,)"
            R"("scheduledStart":1700000045.0,"scheduledEnd":1700000945.0})");

  // No title, no link, no end; it began half a minute ago.
  const Meeting bare = scheduled("m-2", -30);
  // The meeting has a start but no end, so neither `scheduledStart` nor `scheduledEnd` is written.
  EXPECT_EQ(notification_data_json(meeting_starting_data(bare, kNow, false)).dump(),
            R"({"meetingId":"m-2","actions":[{"id":"record","label":"Record"}],)"
            R"("minutesUntilStart":-1})");
  // With a recording live the record button goes as well, and the "actions" field disappears with
  // it.
  EXPECT_EQ(notification_data_json(meeting_starting_data(bare, kNow, true)).dump(),
            R"({"meetingId":"m-2","minutesUntilStart":-1})");
}

TEST(MeetingReminderSleep, PlannerDelayPlusSlackAtMostTheInterval) {
  EXPECT_EQ(reminder_sleep(std::nullopt), 15s);
  EXPECT_EQ(reminder_sleep(500ms), 700ms);
  EXPECT_EQ(reminder_sleep(2s), 2200ms);
  // 14800 ms plus the 200 ms slack meets the 15-second cap exactly; the longer delay below is cut
  // down to it.
  EXPECT_EQ(reminder_sleep(14800ms), 15s);
  EXPECT_EQ(reminder_sleep(120s), 15s);
}

} // namespace
} // namespace vorma::app::notifications
