/*
 * Tests which turns may raise the bubble, first through the plain predicate and then through the
 * wrapped events with a window rig and a recorder as the inner events.
 */
#include "app/agent_window/window/host_events.h"

#include <gtest/gtest.h>

#include "app/agent_window/host/testing/fake_turns.h"
#include "app/agent_window/window/testing/window_rig.h"

namespace vorma::app::agent_window {
namespace {

// Status and id are the same for every turn, so only kind and quiet can make results differ.
AgentTurn working(TurnKind kind, bool quiet = false) {
  AgentTurn turn;
  turn.id = "turn-7";
  turn.status = TurnStatus::Working;
  turn.kind = kind;
  turn.quiet = quiet;
  return turn;
}

TEST(WindowHostEvents, QuestionsBringTheBubbleUpOnceTheyAreNotQuiet) {
  EXPECT_TRUE(brings_bubble_up(working(TurnKind::Asked)));
  EXPECT_TRUE(brings_bubble_up(working(TurnKind::Addressed)));
  EXPECT_FALSE(brings_bubble_up(working(TurnKind::Addressed, /*quiet=*/true)));
  EXPECT_FALSE(brings_bubble_up(working(TurnKind::Wrap)));
  EXPECT_FALSE(brings_bubble_up(working(TurnKind::Proposed)));
}

TEST(WindowHostEvents, EveryTurnUpdateReachesTheBubblePageAndTheWindow) {
  testing::WindowRig rig;
  rig.add_ear({1614, 1004, 290, 60});
  auto bubble = rig.add_bubble({0, 0, 496, 240});
  // The bubble starts hidden, so only a turn can make it visible below.
  bubble->update([](auto& s) { s.visible = false; });
  auto inner = std::make_shared<testing::RecordedEvents>();
  auto events = window_host_events(inner, rig.parts);

  // The quiet turn comes first; after the other one the bubble would already be visible and the
  // check would prove nothing.
  events->turn(rig.app, working(TurnKind::Addressed, /*quiet=*/true));
  EXPECT_FALSE(bubble->state().visible);
  events->turn(rig.app, working(TurnKind::Addressed));
  EXPECT_TRUE(bubble->state().visible);
  events->refresh(rig.app);
  // Both turns are recorded, the quiet one included.
  EXPECT_EQ(inner->log().turns.size(), 2u);
  EXPECT_EQ(inner->log().refreshes, 1);

  // Once the windows are gone the events still reach the page.
  std::weak_ptr<WindowParts> gone;
  // An empty weak pointer locks to null, just as an expired one does.
  auto alone = window_host_events(inner, gone);
  alone->turn(rig.app, working(TurnKind::Asked));
  EXPECT_EQ(inner->log().turns.size(), 3u);
}

} // namespace
} // namespace vorma::app::agent_window
