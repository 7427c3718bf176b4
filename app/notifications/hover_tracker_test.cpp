/*
 * Checks hover tracking through CardRig in two ways. The HoverTick tests call hover_tick directly
 * and compare the events of one pointer position at a time. The HoverPoller tests step the poller
 * round by round and check when it runs, stops and starts again. Hover state carries over from
 * step to step within a test, so the order of the steps matters.
 */
#include "app/notifications/hover_tracker.h"

#include <gtest/gtest.h>

#include "app/notifications/testing/card_rig.h"

namespace vorma::app::notifications {
namespace {

using testing::CardRig;

// The comparison is by text, so the keys must stand in the order in which emit_hover writes them:
// slot, then hovered.
std::string hover(int slot, bool hovered) {
  return "notification:hover {\"slot\":" + std::to_string(slot) +
         ",\"hovered\":" + (hovered ? "true" : "false") + "}";
}

// Three shown cards at the top right: slot n at y 26 + n × 120, x 1456 to 1920.
class HoverTick : public ::testing::Test {
protected:
  void SetUp() override {
    for (int n = 0; n < 3; ++n) {
      rig.assign();
      // Assigning puts the slot in use, but hover_tick skips windows that are not visible, so each
      // one must be shown as well.
      rig.shell.fake_window("notification-slot-" + std::to_string(n))->show();
    }
  }
  // Returns only the events this tick added, by remembering how many there were before it. No
  // point stands for a pointer that cannot be read.
  std::vector<std::string> tick_at(std::optional<shell::ScreenPoint> at) {
    const auto before = rig.events("notification:hover").size();
    rig.pointer->move_to(at);
    rig.windows().hover().hover_tick(rig.app, rig.windows().slots_in_use());
    std::vector<std::string> out;
    const auto all = rig.events("notification:hover");
    for (auto i = before; i < all.size(); ++i)
      out.push_back("notification:hover " + all[i]);
    return out;
  }
  CardRig rig;
};

TEST_F(HoverTick, EnterMoveAndLeaveAreToldInOrder) {
  EXPECT_EQ(tick_at(shell::ScreenPoint{1600, 60}), (std::vector{hover(0, true)}));
  EXPECT_EQ(tick_at(shell::ScreenPoint{1700, 70}), std::vector<std::string>{}); // same card
  // Slot 1's window starts at y 146 and its card, below a top margin of 10, at 156, so y 180 hits
  // it. The leave must come before the enter.
  EXPECT_EQ(tick_at(shell::ScreenPoint{1600, 180}), (std::vector{hover(0, false), hover(1, true)}));
  EXPECT_EQ(tick_at(shell::ScreenPoint{100, 100}), (std::vector{hover(1, false)}));
  // Still over nothing: a leave is told once, not on each tick.
  EXPECT_EQ(tick_at(shell::ScreenPoint{100, 100}), std::vector<std::string>{});
  EXPECT_EQ(rig.windows().hover().hovered_slot(), std::nullopt);
}

TEST_F(HoverTick, TheShadowMarginsAndHiddenWindowsAreNotTheCard) {
  // Slot 0 spans x 1456..1920, y 26..146; its card 1466..1886, 36..146.
  EXPECT_TRUE(tick_at(shell::ScreenPoint{1460, 60}).empty()); // inner margin
  EXPECT_TRUE(tick_at(shell::ScreenPoint{1890, 60}).empty()); // the edge side's margin
  EXPECT_TRUE(tick_at(shell::ScreenPoint{1600, 30}).empty()); // top margin
  // The card's top left corner itself, so the left and top edges count as inside.
  EXPECT_EQ(tick_at(shell::ScreenPoint{1466, 36}), (std::vector{hover(0, true)}));
  rig.shell.fake_window("notification-slot-1")->hide();
  // y 200 lies within slot 1's card, 156 to 266, but its window is hidden. The pointer is then
  // over no card, and slot 0 is left.
  EXPECT_EQ(tick_at(shell::ScreenPoint{1600, 200}), (std::vector{hover(0, false)}));
}

TEST_F(HoverTick, AnUnreadablePointerChangesNothing) {
  EXPECT_EQ(tick_at(shell::ScreenPoint{1600, 60}), (std::vector{hover(0, true)}));
  EXPECT_TRUE(tick_at(std::nullopt).empty());
  EXPECT_EQ(rig.windows().hover().hovered_slot(), 0);
  // The tick with the unreadable pointer is counted too, since the cost is taken whether or not a
  // position was read.
  EXPECT_EQ(rig.windows().hover().ticks_taken(), 2u);
}

TEST_F(HoverTick, ANewCardInTheHoveredSlotStartsUnhovered) {
  EXPECT_EQ(tick_at(shell::ScreenPoint{1600, 60}), (std::vector{hover(0, true)}));
  rig.assign(); // evicts slot 0's card and takes its slot
  EXPECT_EQ(rig.windows().hover().hovered_slot(), std::nullopt);
}

TEST(HoverPoller, TicksWhileACardIsUpAndStopsWithTheLast) {
  CardRig rig;
  const std::string id = rig.assign();
  rig.shell.fake_window("notification-slot-0")->show();
  rig.pointer->move_to(shell::ScreenPoint{1600, 60});
  EXPECT_TRUE(rig.windows().hover().poller_running());

  rig.poller_round();
  EXPECT_EQ(rig.events("notification:hover"),
            (std::vector<std::string>{R"({"slot":0,"hovered":true})"}));
  rig.poller_round();
  EXPECT_EQ(rig.windows().hover().ticks_taken(), 2u);

  ASSERT_TRUE(rig.windows().take_notification_card(id));
  rig.windows().dismiss_notification(rig.app, id);
  rig.poller_round(); // finds no card up and stops
  EXPECT_FALSE(rig.windows().hover().poller_running());
  // The round that finds no slot in use posts no tick, so the count stays at 2.
  EXPECT_EQ(rig.windows().hover().ticks_taken(), 2u);
  EXPECT_EQ(rig.windows().hover().hovered_slot(), std::nullopt);

  rig.assign(); // the next card starts it again
  EXPECT_TRUE(rig.windows().hover().poller_running());
  rig.poller_round();
  // The count belongs to the tracker, not to one run of the poller, so it goes on from 2 to 3.
  EXPECT_EQ(rig.windows().hover().ticks_taken(), 3u);
}

TEST(HoverPoller, RefusedTicksStopTrackingUntilTheNextCard) {
  CardRig rig;
  rig.assign();
  rig.shell.end_loop(); // the UI queue refuses every tick from now on
  // Each round is one refused post, and the last one reaches the limit.
  for (int round = 0; round < kMaxRefusedTicks; ++round)
    rig.poller_round();
  // The card is still up, so it is the refusals that end the poller and not an empty slot list.
  EXPECT_FALSE(rig.windows().hover().poller_running());
  EXPECT_EQ(rig.windows().hover().ticks_taken(), 0u);
}

} // namespace
} // namespace vorma::app::notifications
