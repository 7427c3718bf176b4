#include "app/agent_window/meeting_countdown.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

constexpr double kNow = 1'700'000'000.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

PendingMeeting meeting_ahead(double seconds_ahead, std::optional<std::string> title = "Standup") {
  return {"m-1", std::move(title), kNow + seconds_ahead};
}

std::optional<nanoseconds> secs(double s) {
  return std::chrono::round<nanoseconds>(std::chrono::duration<double>(s));
}

// One recompute from the empty state, pending `ahead` seconds before the start.
TEST(MeetingCountdown, SnapshotWindowAndNextChangeAtTheBoundaries) {
  struct Case {
    double ahead;
    std::optional<std::uint32_t> minutes; // absent: no snapshot
    bool in_window;
    std::optional<nanoseconds> next;
  };
  const Case cases[] = {
      {1e300, {}, false, {}},        // far ahead
      {300.5, {}, false, {}},        // just before the lead
      {300, 5, true, 60s},           // the lead itself is included
      {299, 5, true, 59s},           // until the count drops to 4
      {240.5, 5, true, secs(0.5)},   // half a second before the count drops
      {240, 4, true, 60s},           // just dropped
      {150, 3, true, 30s},           // mid-minute
      {120, 2, true, 60s},           // the count is already 2
      {60, 1, true, 60s},            // the last minute
      {0.5, 1, true, secs(0.5)},     // then the countdown disappears
      {0, {}, true, 120s},           // starting now: until the window closes
      {-30, {}, true, 90s},          // started, still about to start
      {-119.5, {}, true, secs(0.5)}, // the window is about to close
      {-120, {}, false, {}},         // the window's end is excluded
      {-121, {}, false, {}},         // past the window
      {-kInf, {}, false, {}},        // long past
      {kNaN, {}, false, {}},         // never in either range
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.ahead);
    const auto pending = meeting_ahead(c.ahead);
    const auto snapshot = countdown_snapshot(pending, kNow);
    ASSERT_EQ(snapshot.has_value(), c.minutes.has_value());
    if (snapshot) {
      EXPECT_EQ(snapshot->minutes, *c.minutes);
      EXPECT_EQ(snapshot->title, "Standup");
    }

    MeetingCountdown state;
    state.pending = pending;
    const auto tick = recompute_countdown(state, kNow);
    EXPECT_EQ(tick.next, c.next);
    EXPECT_EQ(tick.changed, c.minutes.has_value());
    EXPECT_EQ(tick.phase, c.in_window ? WindowPhase::Entered : WindowPhase::Unchanged);
    EXPECT_EQ(state.shown, snapshot);
    EXPECT_EQ(state.in_window, c.in_window);

    CountdownCell cell;
    (void)cell.update({"m-1"}, pending, kNow - 1000); // the time of the update does not matter
    EXPECT_EQ(cell.in_meeting_start_window(kNow), c.in_window);
    EXPECT_EQ(cell.read(kNow), snapshot);
  }
}

// Two recomputes of the same pending meeting, `from` and then `to` seconds ahead.
TEST(MeetingCountdown, RecomputeReportsChangeAndWindowMoves) {
  struct Case {
    double from, to;
    bool changed;
    WindowPhase phase;
  };
  const Case cases[] = {
      {300.5, 299, true, WindowPhase::Entered},
      {1, -1, true, WindowPhase::Unchanged}, // the snapshot disappears, still in the window
      {-119, -121, false, WindowPhase::Left},
      {150, 150, false, WindowPhase::Unchanged},
      {150, 130, false, WindowPhase::Unchanged}, // still 3 minutes
      {121, 120, true, WindowPhase::Unchanged},
      {-100, 100, true, WindowPhase::Unchanged},
      {400, -200, false, WindowPhase::Unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    MeetingCountdown state;
    state.pending = meeting_ahead(0);
    (void)recompute_countdown(state, kNow - c.from);
    const auto tick = recompute_countdown(state, kNow - c.to);
    EXPECT_EQ(tick.changed, c.changed);
    EXPECT_EQ(tick.phase, c.phase);
  }
}

TEST(MeetingCountdown, WithNothingPendingTheStateEmpties) {
  MeetingCountdown state;
  state.pending = meeting_ahead(90);
  (void)recompute_countdown(state, kNow);
  state.pending.reset();
  const auto tick = recompute_countdown(state, kNow);
  EXPECT_EQ(tick.next, std::nullopt);
  EXPECT_TRUE(tick.changed);
  EXPECT_EQ(tick.phase, WindowPhase::Left);
  EXPECT_EQ(state.shown, std::nullopt);
  EXPECT_FALSE(state.in_window);

  const auto again = recompute_countdown(state, kNow);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.phase, WindowPhase::Unchanged);
}

TEST(MeetingCountdown, SnapshotsDifferByTitlePresenceAndText) {
  EXPECT_EQ((CountdownSnapshot{std::nullopt, 2}), (CountdownSnapshot{std::nullopt, 2}));
  EXPECT_NE((CountdownSnapshot{std::nullopt, 2}), (CountdownSnapshot{"", 2}));
  EXPECT_NE((CountdownSnapshot{"a", 2}), (CountdownSnapshot{"b", 2}));
  EXPECT_NE((CountdownSnapshot{"a", 2}), (CountdownSnapshot{"a", 3}));

  // A title going from absent to empty at equal minutes is a change to show.
  MeetingCountdown state;
  state.pending = meeting_ahead(90, std::nullopt);
  (void)recompute_countdown(state, kNow);
  state.pending = meeting_ahead(90, "");
  EXPECT_TRUE(recompute_countdown(state, kNow).changed);
}

TEST(MeetingCountdown, StartInWholeSecondsTruncatesSaturatesAndZeroesNaN) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double start;
    std::int64_t whole;
  };
  const Case cases[] = {
      {1'700'000'000.9, 1'700'000'000},
      {-1.9, -1},
      {-0.5, 0},
      {kNaN, 0},
      {9223372036854775808.0, kMax},
      {1e300, kMax},
      {kInf, kMax},
      {-9223372036854775808.0, kMin},
      {-1e300, kMin},
      {-kInf, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(whole_seconds(c.start), c.whole);
  }
  EXPECT_EQ(handled_key({"m-7", {}, 12.75}), (HandledKey{"m-7", 12}));
}

TEST(MeetingCountdown, HandledKeysAreASetPrunedByMeetingId) {
  HandledSet handled;
  note_shown_meeting(handled, {"a", 100});
  note_shown_meeting(handled, {"a", 100});
  note_shown_meeting(handled, {"a", 160}); // moved: another key
  note_shown_meeting(handled, {"b", 100});
  EXPECT_EQ(handled.size(), 3u);

  prune_handled(handled, {"b", "c"});
  EXPECT_EQ(handled, (HandledSet{{"b", 100}}));
  prune_handled(handled, {});
  EXPECT_TRUE(handled.empty());
}

class CountdownCellTest : public ::testing::Test {
protected:
  CountdownCell cell;
};

TEST_F(CountdownCellTest, ReadIsFreshAndWindowOutlastsTheCountdown) {
  (void)cell.update({"m-1"}, meeting_ahead(0), kNow - 200);
  const auto before = cell.state();
  // 30 s after the start: nothing to show, still about to start.
  EXPECT_EQ(cell.read(kNow + 30), std::nullopt);
  EXPECT_TRUE(cell.in_meeting_start_window(kNow + 30));
  // Reading changed nothing of the state.
  EXPECT_EQ(cell.state().shown, before.shown);
  EXPECT_EQ(cell.state().in_window, before.in_window);
  EXPECT_EQ(cell.read(kNow - 100), (CountdownSnapshot{"Standup", 2}));
}

TEST_F(CountdownCellTest, DismissWithNothingPendingChangesNothing) {
  const auto tick = cell.dismiss(kNow);
  EXPECT_FALSE(tick.changed);
  EXPECT_EQ(tick.phase, WindowPhase::Unchanged);
  EXPECT_EQ(tick.next, std::nullopt);
  EXPECT_TRUE(cell.state().handled.empty());
}

TEST_F(CountdownCellTest, DismissTakesTheMeetingOutAndRemembersIt) {
  const auto shown = cell.update({"m-1"}, meeting_ahead(120), kNow);
  EXPECT_TRUE(shown.changed);
  EXPECT_EQ(shown.phase, WindowPhase::Entered);

  const auto tick = cell.dismiss(kNow);
  EXPECT_TRUE(tick.changed);
  EXPECT_EQ(tick.phase, WindowPhase::Left);
  EXPECT_EQ(tick.next, std::nullopt);
  EXPECT_EQ(cell.read(kNow), std::nullopt);
  EXPECT_FALSE(cell.in_meeting_start_window(kNow));
  const auto state = cell.state();
  EXPECT_EQ(state.pending, std::nullopt);
  EXPECT_EQ(state.shown, std::nullopt);
  EXPECT_FALSE(state.in_window);
  EXPECT_EQ(state.handled, (HandledSet{handled_key(meeting_ahead(120))}));
}

TEST_F(CountdownCellTest, ADismissedMeetingComesBackOnlyWhenMovedOrForgotten) {
  (void)cell.update({"m-1"}, meeting_ahead(120), kNow);
  (void)cell.dismiss(kNow);

  // Same start in whole seconds (a fraction later): still sent away.
  auto same = meeting_ahead(120.25);
  const auto refused = cell.update({"m-1"}, same, kNow);
  EXPECT_EQ(cell.state().pending, std::nullopt);
  EXPECT_FALSE(refused.changed);

  // Moved to another start: counted down to again.
  (void)cell.update({"m-1"}, meeting_ahead(200), kNow);
  ASSERT_TRUE(cell.state().pending);
  EXPECT_EQ(cell.read(kNow), (CountdownSnapshot{"Standup", 4}));

  // Left the upcoming meetings: its key is dropped, so it may come back later.
  (void)cell.update({}, std::nullopt, kNow);
  EXPECT_TRUE(cell.state().handled.empty());
  (void)cell.update({"m-1"}, meeting_ahead(120), kNow);
  EXPECT_EQ(cell.read(kNow), (CountdownSnapshot{"Standup", 2}));
}

TEST_F(CountdownCellTest, ANaNStartIsNeverShownAndIsRememberedAtZero) {
  PendingMeeting odd{"m-nan", "Odd", kNaN};
  const auto tick = cell.update({"m-nan"}, odd, kNow);
  EXPECT_EQ(tick.next, std::nullopt);
  EXPECT_FALSE(tick.changed);
  EXPECT_EQ(tick.phase, WindowPhase::Unchanged);
  EXPECT_EQ(cell.read(kNow), std::nullopt);
  EXPECT_FALSE(cell.in_meeting_start_window(kNow));
  (void)cell.dismiss(kNow);
  EXPECT_EQ(cell.state().handled, (HandledSet{{"m-nan", 0}}));
}

TEST_F(CountdownCellTest, HeldFlagIsIndependentOfTheCountdown) {
  EXPECT_FALSE(cell.ear_held_for_meeting());
  cell.set_ear_held_for_meeting(true);
  (void)cell.update({"m-1"}, meeting_ahead(60), kNow);
  (void)cell.dismiss(kNow);
  EXPECT_TRUE(cell.ear_held_for_meeting());
  cell.set_ear_held_for_meeting(false);
  EXPECT_FALSE(cell.ear_held_for_meeting());
}

} // namespace
} // namespace vorma::app::agent_window
