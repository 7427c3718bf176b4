/*
 * Checks how live picks travel between lines, and which speaker service calls each outcome leads
 * to. The LivePicks tests seed the shared table directly, feed utterances through
 * track_live_picks, then read the outcome, the line's speaker and the table. The settlement test
 * needs no table: it hands ready-made outcomes to settle_live_pick and compares the calls a test
 * double recorded.
 */
#include "app/engine/persistence/live_picks.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/engine/persistence/testing/dispatch_speakers.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine {
namespace {

using speaker::DeferredPick;
using speaker::LivePick;
using speaker::RecentLine;
using vorma::engine::CommittedUtterance;
using vorma::engine::SpeakerMatchKind;
using vorma::engine::UtteranceState;

// Gives each test a fresh table and speaker double. The order of track calls within a test
// matters, since each one may change the recent lines and picks that the next one sees.
class LivePicks : public ::testing::Test {
protected:
  // Only spk-a is registered; the other speaker ids in these tests serve as plain values to
  // compare.
  LivePicks() { speakers.add_speaker("spk-a", "Ana", 3); }

  // By default lines share the start 1.0 and the source "system", so a test about matching has to
  // set the start, and the source where it matters.
  CommittedUtterance line(std::string id, UtteranceState state, double start = 1.0,
                          std::string text = "words", std::string source = "system") {
    CommittedUtterance l;
    l.id = std::move(id);
    l.source = std::move(source);
    l.state = state;
    l.text = std::move(text);
    l.start_time = start;
    return l;
  }
  // Runs the bookkeeping; gives the outcome and the speaker the line got.
  std::pair<LivePickOutcome, std::optional<std::string>> track(CommittedUtterance l) {
    // The utterance is taken by value, so the speaker written by the call is read from this copy
    // and the caller's line is untouched.
    auto outcome = track_live_picks(table, speakers, l);
    return {outcome, l.speaker ? std::optional(l.speaker->speaker_id) : std::nullopt};
  }

  speaker::LivePickState table;
  testing::DispatchSpeakers speakers;
};

TEST_F(LivePicks, APickOnALiveLineShowsOnItAndGoesWithItsCommit) {
  // Not pickable, so the commit applies it without looking at any time.
  table.lock()->picks["u1"] = LivePick{false, 0, "spk-a"};
  CommittedUtterance live = line("u1", UtteranceState::Partial);
  // Showing a pick on a live line is reported as PickNone; only the written speaker tells that it
  // happened.
  EXPECT_EQ(track_live_picks(table, speakers, live), LivePickOutcome{PickNone{}});
  ASSERT_TRUE(live.speaker);
  EXPECT_EQ(*live.speaker, (vorma::engine::SpeakerMatch{"spk-a", "Ana", 3, SpeakerMatchKind::Manual,
                                                        std::nullopt, std::nullopt, std::nullopt}));
  // The partial line did not use the pick up: a pending update of the same line shows it again.
  EXPECT_EQ(track(line("u1", UtteranceState::Pending)).second, "spk-a");

  CommittedUtterance done = line("u1", UtteranceState::Committed);
  done.speaker.emplace().speaker_id = "spk-b"; // the pick replaces any speaker
  EXPECT_EQ(track_live_picks(table, speakers, done), LivePickOutcome{PickApplied{"spk-a"}});
  EXPECT_EQ(done.speaker->speaker_id, "spk-a");
  EXPECT_EQ(done.speaker->kind, SpeakerMatchKind::Manual);
  // The commit took the entry out, so the pick cannot be applied twice.
  EXPECT_TRUE(table.lock()->picks.empty());
}

TEST_F(LivePicks, APickIsAppliedUnlessAnchoredAtOrAfterItsLinesStart) {
  struct Case {
    const char* name;
    LivePick pick;
    std::optional<double> line_time;
    bool applied;
  };
  // Only the last case fails to apply: its line time 5.0 is not later than the pick's 5.0. With no
  // recent lines in the table, that pick is parked.
  const std::vector<Case> cases = {
      {"plain pick", {false, 5.0, "spk-a"}, 5.0, true},
      {"anchored without a line time", {true, 5.0, "spk-a"}, std::nullopt, true},
      {"anchored before the line starts", {true, 4.0, "spk-a"}, 5.0, true},
      {"anchored at the line's start", {true, 5.0, "spk-a"}, 5.0, false},
  };
  for (const auto& c : cases) {
    {
      // Resets the whole table, so nothing deferred or taken in one case reaches the next.
      auto held = table.lock();
      *held = {};
      held->picks["u1"] = c.pick;
      if (c.line_time) held->tentative_times["u1"] = *c.line_time;
    }
    auto [outcome, speaker] = track(line("u1", UtteranceState::Committed));
    EXPECT_EQ(std::holds_alternative<PickApplied>(outcome), c.applied) << c.name;
    EXPECT_EQ(speaker.has_value(), c.applied) << c.name;
    // The tentative time is used up whether or not the pick was applied.
    EXPECT_FALSE(table.lock()->tentative_times.contains("u1")) << c.name;
  }
}

TEST_F(LivePicks, AWithdrawnLineTakesItsPickAlong) {
  {
    auto held = table.lock();
    held->picks["u1"] = LivePick{false, 0, "spk-a"};
    held->tentative_times["u1"] = 1.0;
    held->taps["u1"] = 1.0;
    // A second line's pick, to show that only the withdrawn id is cleared.
    held->picks["u2"] = LivePick{false, 0, "spk-a"};
  }
  // Spaces and tabs alone count as blank text.
  EXPECT_EQ(track(line("u1", UtteranceState::Committed, 1.0, " \t")).first,
            LivePickOutcome{PickNone{}});
  {
    auto held = table.lock();
    EXPECT_FALSE(held->picks.contains("u1"));
    EXPECT_TRUE(held->tentative_times.empty());
    EXPECT_TRUE(held->taps.empty());
    EXPECT_TRUE(held->picks.contains("u2"));
  }
  // The same id coming back live finds no pick, as none was kept or deferred.
  EXPECT_EQ(track(line("u1", UtteranceState::Partial)).second, std::nullopt);
}

// Of the three recent lines, "early" fails on time and "mic" on source. "twin" starts at 7.0009,
// within the tolerance of 7.0, and being only pending does not rule it out.
TEST_F(LivePicks, AnAnchoredPickMovesToTheRecentLineThatStartsAtItsMoment) {
  track(line("early", UtteranceState::Partial, 3.0));
  track(line("mic", UtteranceState::Partial, 7.0, "words", "microphone")); // another source
  track(line("twin", UtteranceState::Pending, 7.0009));
  {
    auto held = table.lock();
    // Its moment, 8.0, is after the line's start at 7.0, so the pick is free to move.
    held->picks["u1"] = LivePick{true, 8.0, "spk-a"};
    held->tentative_times["u1"] = 7.0;
  }
  auto [outcome, speaker] = track(line("u1", UtteranceState::Committed, 7.0));
  EXPECT_EQ(outcome, LivePickOutcome{(PickMoved{"twin", "spk-a"})});
  EXPECT_EQ(speaker, std::nullopt);
  EXPECT_EQ(table.lock()->picks.at("twin"), (LivePick{true, 8.0, "spk-a"}));

  // A line that already holds a pick keeps it; the outcome names what it holds.
  {
    auto held = table.lock();
    held->picks["u2"] = LivePick{true, 9.0, "spk-c"};
    // 7.0005 is 0.0004 away from "twin", so the second pick finds the same target and is dropped
    // there in favour of spk-a.
    held->tentative_times["u2"] = 7.0005;
  }
  EXPECT_EQ(track(line("u2", UtteranceState::Committed, 7.0)).first,
            LivePickOutcome{(PickMoved{"twin", "spk-a"})});
}

TEST_F(LivePicks, AnAnchoredPickWithoutAPartnerWaitsForTheNextPartialLine) {
  // A recent line of the right source that starts too far away, so the search runs and finds
  // nothing.
  track(line("far", UtteranceState::Partial, 2.0));
  {
    auto held = table.lock();
    held->picks["u1"] = LivePick{true, 6.0, "spk-a"};
    held->tentative_times["u1"] = 5.0;
  }
  EXPECT_EQ(track(line("u1", UtteranceState::Committed, 5.0)).first, LivePickOutcome{PickParked{}});
  EXPECT_EQ(table.lock()->deferred_picks.at("system"),
            (DeferredPick{true, 6.0, "spk-a", "u1", 5.0}));

  // The next three lines each miss one condition: this one is not partial, the second has another
  // source, and the third starts 0.01 away. The pick stays deferred through all of them.
  EXPECT_EQ(track(line("pend", UtteranceState::Pending, 5.0)).second, std::nullopt);
  EXPECT_EQ(track(line("other-src", UtteranceState::Partial, 5.0, "w", "microphone")).second,
            std::nullopt);
  EXPECT_EQ(track(line("late", UtteranceState::Partial, 5.01)).second, std::nullopt);
  // Partial, same source and 0.0004 away: it takes the deferred pick and shows it in the same
  // call.
  EXPECT_EQ(track(line("next", UtteranceState::Partial, 5.0004)).second, "spk-a");
  auto held = table.lock();
  EXPECT_TRUE(held->deferred_picks.empty());
  EXPECT_EQ(held->picks.at("next"), (LivePick{true, 6.0, "spk-a"}));
}

TEST_F(LivePicks, RecentLinesKeepTheNewestEightOfEachSource) {
  for (int i = 0; i < 9; ++i)
    track(line("p" + std::to_string(i), UtteranceState::Partial, i));
  // Were this added as a new entry, p1 would be pushed out and the front checked below would be
  // p2.
  track(line("p8", UtteranceState::Pending, 8)); // the newest again: only its flag changes
  track(line("m", UtteranceState::Partial, 0, "w", "microphone"));
  auto held = table.lock();
  const auto& system = held->recent_lines.at("system");
  ASSERT_EQ(system.size(), 8u);
  // Nine lines went in, so p0 was dropped when p8 arrived.
  EXPECT_EQ(system.front(), (RecentLine{"p1", 1.0, true}));
  EXPECT_EQ(system.back(), (RecentLine{"p8", 8.0, false}));
  EXPECT_EQ(held->recent_lines.at("microphone").size(), 1u);
}

TEST(LivePickSettlement, EachOutcomeReachesTheSpeakerServices) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  auto speakers = std::make_shared<testing::DispatchSpeakers>();
  // Registered under the interface type, which is how settle_live_pick looks it up; the local
  // pointer stays to read the recorded calls.
  app.manage<speaker::LiveSpeakerServices>(speakers);
  struct Case {
    LivePickOutcome outcome;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {PickNone{}, {}},
      {PickApplied{"spk-a"}, {"stop seg spk-a"}},
      {PickMoved{"twin", "spk-a"}, {"announce seg", "pick twin spk-a"}},
      {PickParked{}, {"announce seg"}},
  };
  for (const auto& c : cases) {
    // The double is shared by all cases, so earlier calls must be cleared before each one.
    speakers->calls.clear();
    settle_live_pick(app, c.outcome, "seg");
    EXPECT_EQ(speakers->calls_made(), c.calls) << c.outcome.index();
  }
}

} // namespace
} // namespace vorma::app::engine
