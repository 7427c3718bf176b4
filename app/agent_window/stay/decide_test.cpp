/*
 * Checks the presence rules as plain calls with made-up snapshots and times, so no window, thread
 * or real clock takes part. A table of cases runs both functions in sequence and compares the show
 * flag and the step. The remaining tests look at single results the table leaves out: the activity
 * stamp, the summon flag and the edges of the meeting-start window.
 */
#include "app/agent_window/stay/decide.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/agent_window/meeting_countdown.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

// A fixed instant, 438,000 hours after the clock's epoch, from which the tests count their
// offsets.
const WallTime kBoot = WallTime{} + std::chrono::hours(24 * 365 * 50);

// The base snapshot: switched on, not put away, not kept and last active at kBoot, so each case
// sets only the fields it is about.
PresenceSnapshot on_and(bool visible, std::optional<WallTime> last_activity = kBoot) {
  PresenceSnapshot s;
  s.enabled = true;
  s.visible = visible;
  s.last_activity = last_activity;
  return s;
}

struct Case {
  const char* what;
  PresenceReason reason;
  PresenceSnapshot snapshot;
  WallTime now;
  bool show;
  PresenceStep step;
};

// Snapshots are passed by value to the adder, so one can be changed further and reused for a later
// case without altering those already listed.
std::vector<Case> cases() {
  using A = PresenceAction;
  std::vector<Case> out;
  const auto add = [&out](const char* what, PresenceReason reason, PresenceSnapshot s, WallTime now,
                          bool show, PresenceStep step) {
    out.push_back({what, reason, s, now, show, step});
  };
  PresenceSnapshot off = on_and(true);
  off.enabled = false;
  // Even a live meeting, which otherwise holds the ear, yields to the disabled setting.
  off.meeting = true;
  add("switched off: no reason shows", PresenceReason::Meeting, off, kBoot, false, {A::LetLeave});
  PresenceSnapshot hidden_off = on_and(false);
  hidden_off.enabled = false;
  add("switched off hides even a hidden ear", PresenceReason::switched(false), hidden_off, kBoot,
      false, {A::SwitchOff});
  // There is no earlier stamp here: Boot itself stamps now, the age is 0 s and the linger shows
  // the ear.
  add("start-up shows the ear", PresenceReason::Boot, on_and(false, std::nullopt), kBoot, true,
      {A::Show});
  // An age of 599 s is still below the 600 s linger; the next case, at exactly 600 s, is not.
  add("a tick within the linger keeps it", PresenceReason::Tick, on_and(true), kBoot + 599s, true,
      {A::Nothing, true});
  add("the first tick past the linger lets it leave", PresenceReason::Tick, on_and(true),
      kBoot + 600s, false, {A::LetLeave});
  PresenceSnapshot keep = on_and(true);
  keep.keep = true;
  add("kept on screen, ticks never let it leave", PresenceReason::Tick, keep, kBoot + 5000s, true,
      {A::Nothing, true});
  // Busy makes the decision say show, yet the Tick turns it into Nothing; the same snapshot with
  // Ended then gives Show.
  PresenceSnapshot busy = on_and(false);
  busy.busy = true;
  add("a tick never brings a hidden ear up", PresenceReason::Tick, busy, kBoot + 5000s, true,
      {A::Nothing, true});
  add("the next other reason does", PresenceReason::Ended, busy, kBoot + 5000s, true, {A::Show});
  add("asked shows even a visible ear", PresenceReason::Asked, on_and(true), kBoot, true,
      {A::Show});
  // Used refreshes the activity, so the linger is running, but it does not summon and put_away
  // therefore still hides the ear.
  PresenceSnapshot away = on_and(false);
  away.put_away = true;
  add("put away: being used does not bring it back", PresenceReason::Used, away, kBoot, false,
      {A::Nothing, true});
  PresenceSnapshot away_in_meeting = away;
  away_in_meeting.meeting = true;
  add("put away: a meeting with an assistant does", PresenceReason::Meeting, away_in_meeting, kBoot,
      true, {A::Show});
  // The reminder summons past put_away but does not refresh; the ear shows because the stamp
  // equals now. With a stamp 600 s old the summon alone would not show it.
  add("put away: a reminder that holds it does", PresenceReason::reminder(true), away, kBoot, true,
      {A::Show});
  // One second after the last activity both the linger and keep would hold the ear, but put_away
  // masks both and a Tick does not summon.
  PresenceSnapshot away_kept = away;
  away_kept.keep = true;
  away_kept.visible = true;
  add("put away: keeping on screen no longer holds it", PresenceReason::Tick, away_kept, kBoot + 1s,
      false, {A::LetLeave});
  // With no stamp and put_away set, the upcoming flag is the one thing left that can hold the ear.
  PresenceSnapshot upcoming = on_and(true, std::nullopt);
  upcoming.upcoming = true;
  upcoming.put_away = true;
  add("a meeting about to start holds it", PresenceReason::Tick, upcoming, kBoot, true,
      {A::Nothing, true});
  add("a meeting with an assistant holds a visible ear", PresenceReason::Meeting,
      [] {
        // Built in place because the snapshot serves this case alone. At 5000 s the old stamp has
        // run out, so it is the meeting that holds the ear.
        PresenceSnapshot s = on_and(true);
        s.meeting = true;
        return s;
      }(),
      kBoot + 5000s, true, {A::Nothing, true});
  return out;
}

// The step is computed from the real decision, not from the expected flag, so a wrong decision can
// fail both checks; the trace names the case.
TEST(PresenceDecision, ChoosesTheAction) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    const PresenceDecision decision = decide_presence(c.reason, c.snapshot, c.now);
    EXPECT_EQ(decision.show, c.show);
    EXPECT_EQ(choose_presence_action(c.reason, decision, c.snapshot), c.step);
  }
}

TEST(PresenceDecision, RefreshingReasonsMoveTheLastActivityAndOthersKeepIt) {
  // Neither meeting nor busy is set, since either would move the stamp to now whatever the reason.
  const PresenceSnapshot s = on_and(true, kBoot);
  const WallTime now = kBoot + 100s;
  for (PresenceReason reason :
       {PresenceReason::Boot, PresenceReason::kept(false), PresenceReason::Asked,
        PresenceReason::Used, PresenceReason::Ended, PresenceReason::switched(true)})
    EXPECT_EQ(decide_presence(reason, s, now).last_activity, now) << presence_reason_text(reason);
  for (PresenceReason reason : {PresenceReason::Meeting, PresenceReason::reminder(true),
                                PresenceReason::Tick, PresenceReason::switched(false)})
    EXPECT_EQ(decide_presence(reason, s, now).last_activity, kBoot) << presence_reason_text(reason);
  // A reason that does not refresh leaves a missing stamp missing, so a Tick cannot start a
  // linger.
  EXPECT_EQ(decide_presence(PresenceReason::Tick, on_and(true, std::nullopt), now).last_activity,
            std::nullopt);
}

// The stamp is an hour ahead of now and is pulled back to now, giving an age of 0 s. Unclamped,
// the age would be -3600 s and the ear would linger until 4200 s after kBoot.
TEST(PresenceDecision, ALastActivityInTheFutureCountsAsNow) {
  const PresenceDecision decision =
      decide_presence(PresenceReason::Tick, on_and(true, kBoot + 3600s), kBoot);
  EXPECT_EQ(decision.last_activity, kBoot);
  EXPECT_TRUE(decision.show);
}

TEST(PresenceDecision, SummonsByReason) {
  PresenceSnapshot s = on_and(true);
  EXPECT_TRUE(decide_presence(PresenceReason::switched(true), s, kBoot).summon);
  EXPECT_TRUE(decide_presence(PresenceReason::Asked, s, kBoot).summon);
  EXPECT_TRUE(decide_presence(PresenceReason::kept(true), s, kBoot).summon);
  // The same tag with its flag false does not summon, although it still refreshes the activity.
  EXPECT_FALSE(decide_presence(PresenceReason::kept(false), s, kBoot).summon);
  EXPECT_FALSE(decide_presence(PresenceReason::Meeting, s, kBoot).summon);
  s.meeting = true;
  EXPECT_TRUE(decide_presence(PresenceReason::Meeting, s, kBoot).summon);
  // A live meeting summons only through the Meeting reason; other reasons keep their own rule.
  EXPECT_FALSE(decide_presence(PresenceReason::Used, s, kBoot).summon);
}

// The upcoming flag is the meeting-start window: from 300 s before a start to
// 120 s after it.
TEST(PresenceDecision, AScheduledMeetingHoldsFromFiveMinutesBeforeToTwoAfter) {
  // The argument is the seconds left until the start, negative once it has passed: 300 is still
  // inside the window, -120 already outside.
  EXPECT_FALSE(in_start_window(301));
  EXPECT_TRUE(in_start_window(300));
  EXPECT_TRUE(in_start_window(-119));
  EXPECT_FALSE(in_start_window(-120));
}

} // namespace
} // namespace vorma::app::agent_window
