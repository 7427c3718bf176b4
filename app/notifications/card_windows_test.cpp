/*
 * Drives the window manager through CardRig, whose fake shell records window options, frames and
 * visibility and whose event list is compared as exact text. Cards are assigned through the rig or
 * directly, then the tests read back slots, frames, events and log lines. Several tests depend on
 * the order of assignment, because it decides both the slot number and which card is evicted
 * first.
 */
#include "app/notifications/card_windows.h"

#include <gtest/gtest.h>

#include "app/engine/persistence/recording_registries.h"
#include "app/frame/state.h"
#include "app/notifications/testing/card_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::notifications {
namespace {

using testing::CardRig;
using K = NotificationKind;

// The comparison is textual, so the keys must stand in the order slot_assignment_json writes them.
// The display time is fixed at 10000; a card assigned with another time will not match.
std::string assign_event(int slot, const std::string& id, const char* side = "right") {
  return "notification:assign {\"slot\":" + std::to_string(slot) + ",\"id\":\"" + id +
         "\",\"displayDurationMs\":10000,\"side\":\"" + side + "\"}";
}
std::string release_event(int slot) {
  return "notification:release {\"slot\":" + std::to_string(slot) + "}";
}

// The first card takes slot 0 at the default top right: x is 1920 - 464 = 1456 and y is 26, the
// lower of the two top gaps. Visibility must still be false, as assigning does not show the
// window.
TEST(CardWindows, FirstCardGetsAHiddenFloatingWindowAndItsAssignment) {
  CardRig rig;
  vorma::testing::LogCapture logs;
  const std::string id = rig.assign();

  auto window = rig.shell.fake_window("notification-slot-0");
  ASSERT_NE(window, nullptr);
  const auto& options = window->options();
  EXPECT_EQ(options.page, "/index.html");
  EXPECT_EQ(options.page_query, "window=notification&slot=0");
  EXPECT_FALSE(options.visible); // shown only once its page is ready
  EXPECT_FALSE(options.decorations);
  EXPECT_TRUE(options.transparent);
  EXPECT_TRUE(options.always_on_top);
  EXPECT_FALSE(options.focus_on_show);
  EXPECT_FALSE(options.resizable);
  EXPECT_EQ(rig.frame_of(0), (shell::Frame{1456, 26, 464, 120}));

  EXPECT_EQ(rig.notification_events(), (std::vector<std::string>{assign_event(0, id)}));
  EXPECT_TRUE(logs.contains("Notification window created: notification-slot-0"));
  EXPECT_TRUE(logs.contains("Notification " + id + " assigned to notification-slot-0"));
  // The page that missed the event asks and gets the same assignment.
  ASSERT_TRUE(rig.windows().slot_assignment(0));
  // The stored assignment is dumped and compared with the event's text, so the answer to a page
  // that asks cannot drift from what was announced.
  EXPECT_EQ("notification:assign " + slot_assignment_json(*rig.windows().slot_assignment(0)).dump(),
            assign_event(0, id));
  EXPECT_FALSE(rig.windows().slot_assignment(1));
}

TEST(CardWindows, ACardAlreadyUpChangesNothing) {
  CardRig rig;
  auto card = rig.card(K::NotificationTest);
  ASSERT_TRUE(rig.windows().assign_notification_window(rig.app, card, 10000));
  const auto before = rig.notification_events();
  // The id is found in the card table and the call returns success at once, so the different
  // display time of 5000 goes unused and no second slot is taken.
  EXPECT_TRUE(rig.windows().assign_notification_window(rig.app, card, 5000));
  EXPECT_EQ(rig.notification_events(), before);
  EXPECT_EQ(rig.windows().slots_in_use(), (std::vector<int>{0}));
}

TEST(CardWindows, AFourthCardTakesTheOldestCardsSlot) {
  CardRig rig;
  const std::string a = rig.assign(), b = rig.assign(), c = rig.assign();
  // Shown by hand because assigning leaves a window hidden; without this, the later check for a
  // hidden window would pass even if the eviction hid nothing.
  rig.shell.fake_window("notification-slot-0")->show();
  vorma::testing::LogCapture logs;
  const std::string d = rig.assign();

  EXPECT_TRUE(logs.contains("Notification " + a + " evicted by " + d + " \u2014 the pool is full"));
  const auto events = rig.notification_events();
  ASSERT_GE(events.size(), 2u);
  // Both events name slot 0, so in the reverse order the release would follow the new card's own
  // assignment.
  EXPECT_EQ(events[events.size() - 2], release_event(0)); // before the new card's assignment
  EXPECT_EQ(events.back(), assign_event(0, d));
  EXPECT_FALSE(rig.shell.fake_window("notification-slot-0")->state().visible);
  EXPECT_FALSE(rig.windows().card(a));
  // The list is in order of age: the oldest entry leaves the front and the new card joins the back
  // with the freed number 0.
  EXPECT_EQ(rig.windows().slots_in_use(), (std::vector<int>{1, 2, 0}));
  // The new card sits at the far end of the stack; the others moved up.
  EXPECT_EQ(rig.frame_of(1).y, 26);
  // Places are 120 apart: 26, 146, 266. Slot 0 gets the last of them because its card is now the
  // newest.
  EXPECT_EQ(rig.frame_of(2).y, 146);
  EXPECT_EQ(rig.frame_of(0).y, 266);
  EXPECT_EQ(rig.shell.window_labels().size(), 3u); // windows are reused, never more than three
  (void)b;
  (void)c;
}

// The discard card holds slot 0 and two more cards fill the pool without disturbing its prompt.
// The next card evicts it, which must settle the prompt as a keep.
TEST(CardWindows, EvictingAnUnansweredDiscardCardKeepsTheRecording) {
  CardRig rig;
  const std::string discard = rig.assign_pending_discard(7);
  auto state = rig.app.state();
  rig.assign();
  rig.assign();
  EXPECT_TRUE(state->recording->discard_prompts.take_prompt("m1", 7)); // still pending

  // The check above took the prompt, so a new one for the same meeting and generation goes in
  // before the eviction, with its mix already reported done.
  auto done = engine::make_mix_done();
  done->notify();
  (void)state->recording->discard_prompts.put(engine::DiscardPrompt{"m1", discard, done, 7});
  rig.assign(); // evicts the discard card
  // The prompt being gone shows that it was answered; the next check shows that the answer was not
  // a discard.
  EXPECT_FALSE(state->recording->discard_prompts.take_prompt("m1", 7));
  EXPECT_FALSE(state->recording->discard_prompts.discard_in_progress("m1", 7)); // kept
}

// At the bottom the places run upward from 908 in steps of 120. Removing the oldest card moves
// slot 1 from 788 to 908 and slot 2 from 668 to 788.
TEST(CardWindows, DismissingTheOldestMovesTheOthersTowardTheCornerAndFreesItsSlot) {
  settings::NotificationSettings s;
  s.position = settings::NotificationPosition::BottomRight;
  CardRig rig(s);
  const std::string a = rig.assign(), b = rig.assign(), c = rig.assign();
  EXPECT_EQ(rig.frame_of(0), (shell::Frame{1456, 908, 464, 120}));
  EXPECT_EQ(rig.frame_of(1).y, 788);
  EXPECT_EQ(rig.frame_of(2).y, 668);

  // The card is taken first and its slot freed second, the two steps that together end a card.
  ASSERT_TRUE(rig.windows().take_notification_card(a));
  rig.windows().dismiss_notification(rig.app, a);
  EXPECT_EQ(rig.notification_events().back(), release_event(0));
  EXPECT_EQ(rig.frame_of(1).y, 908);
  EXPECT_EQ(rig.frame_of(2).y, 788);

  const std::string d = rig.assign();
  // The lowest free number is 0, yet the card is the newest, so window 0 returns at the far end,
  // 668, and not in the corner it had before.
  EXPECT_EQ(rig.windows().slot_of_card(d), 0);
  EXPECT_EQ(rig.frame_of(0).y, 668);
  // A second dismissal of the same card finds no slot.
  const auto before = rig.notification_events();
  rig.windows().dismiss_notification(rig.app, a);
  EXPECT_EQ(rig.notification_events(), before);
  (void)b;
  (void)c;
}

// The failure comes after the slot is reserved and the card stored, so both must be undone. No
// event is expected: nothing was evicted, and the call returns before the assignment is announced.
TEST(CardWindows, AWindowThatCannotBeMadeGivesTheSlotUp) {
  CardRig rig;
  rig.shell.fail_window_creation("no display");
  auto card = rig.card(K::NotificationTest);
  const std::string id = card.id;
  auto assigned = rig.windows().assign_notification_window(rig.app, std::move(card), 10000);
  ASSERT_FALSE(assigned);
  EXPECT_EQ(assigned.error().message,
            "Failed to create floating window notification-slot-0: no display");
  EXPECT_TRUE(rig.windows().slots_in_use().empty());
  EXPECT_FALSE(rig.windows().card(id));
  EXPECT_TRUE(rig.notification_events().empty());
}

TEST(CardWindows, AReleasedSlotsWindowIsHiddenAndAFailedHideIsLogged) {
  CardRig rig;
  release_notification_slot(rig.app, 2); // no window yet: the event all the same
  EXPECT_EQ(rig.notification_events(), (std::vector<std::string>{release_event(2)}));

  rig.assign();
  auto window = rig.shell.fake_window("notification-slot-0");
  // Makes the fake window refuse its actions, so hide fails while the window still exists; the
  // release event must go out regardless.
  window->update([](auto& s) { s.fail_actions = true; });
  vorma::testing::LogCapture logs;
  release_notification_slot(rig.app, 0);
  EXPECT_TRUE(logs.contains("Failed to hide notification-slot-0: hide failed"));
  EXPECT_EQ(rig.notification_events().back(), release_event(0));
}

// Reading a card leaves it in the table, while taking it empties the table entry only once.
TEST(CardWindows, HeldCardsAreCopiedAndFoundByContent) {
  CardRig rig;
  NotificationData data;
  data.meeting_id = "m1";
  const std::string id = rig.assign(K::RecordingStarted, data);
  rig.assign();
  EXPECT_EQ(rig.windows().card(id)->data.meeting_id, "m1");
  EXPECT_TRUE(rig.windows().card(id)); // a copy: still held
  EXPECT_EQ(rig.windows().card_ids_where(
                [](const NotificationCard& c) { return c.kind == K::RecordingStarted; }),
            (std::vector<std::string>{id}));
  EXPECT_TRUE(rig.windows().take_notification_card(id));
  EXPECT_FALSE(rig.windows().take_notification_card(id));
  // The slot is freed by dismiss_notification alone, so the card's id still leads to slot 0 here.
  EXPECT_EQ(rig.windows().slot_of_card(id), 0); // taking a card leaves its slot held
}

} // namespace
} // namespace vorma::app::notifications
