/*
 * Walks the slot through whole pairings by hand, with the test playing both the pairing task,
 * which sets views by ticket, and the user, who confirms or cancels. The cases cover who may
 * begin, which tickets still count, how the two signals move, when watchers hear of a change and
 * what the status JSON holds.
 */
#include "app/sync/pairing/pairing_slot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vorma::app::sync {
namespace {

TEST(PairingSlotTest, OnlyOnePairingRunsAtATime) {
  PairingSlot slot;
  auto first = slot.begin(PairingRole::Offering, PairingView::offering("ABCD2345", "123456", 9));
  ASSERT_TRUE(first);
  // With the Offering view that begin set, these cover the active phases other than Offering; each
  // is put in place with the first ticket before a second begin is tried.
  for (auto view : {PairingView::connecting(), PairingView::showing_qr(1),
                    PairingView::awaiting_confirm("000001", "Studio"), PairingView::finishing()}) {
    ASSERT_TRUE(slot.set_view(*first, view));
    // This refused begin must also leave the ticket alone, or the next set_view with the first
    // ticket would fail.
    auto again = slot.begin(PairingRole::Joining, PairingView::connecting());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Pairing is already in progress.");
  }
  ASSERT_TRUE(slot.set_view(*first, PairingView::failed("Pairing was cancelled.")));
  auto second = slot.begin(PairingRole::Joining, PairingView::connecting());
  ASSERT_TRUE(second);
  // The refused attempts took no ticket, but the test asks only that the newer one be higher,
  // which is all that telling tasks apart needs.
  EXPECT_GT(*second, *first);
  EXPECT_EQ(slot.role(), PairingRole::Joining);
}

TEST(PairingSlotTest, AnOlderTicketNoLongerChangesTheView) {
  PairingSlot slot;
  auto old_ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
  slot.set_view(old_ticket, PairingView::done());
  auto ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
  // The old ticket is turned away by both set_view and release, even though the current view is
  // active and would otherwise be failed by release.
  EXPECT_FALSE(slot.set_view(old_ticket, PairingView::failed("late")));
  slot.release(old_ticket);
  EXPECT_EQ(slot.view(), PairingView::connecting());
  slot.release(ticket);
  EXPECT_EQ(slot.view(), PairingView::failed("Pairing didn't finish. Try again."));
  // A finished view stays as it is.
  auto last = *slot.begin(PairingRole::Offering, PairingView::connecting());
  slot.set_view(last, PairingView::done());
  slot.release(last);
  EXPECT_EQ(slot.view(), PairingView::done());
}

TEST(PairingSlotTest, ConfirmAndCancelFollowTheAnswer) {
  PairingSlot slot;
  // Nothing has begun here, so the answer is 0 and the phase is Idle, and confirm has neither an
  // earlier confirm to repeat nor a view to accept.
  EXPECT_EQ(slot.confirm().error().message, "There's nothing to confirm.");
  auto ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
  EXPECT_FALSE(slot.confirm()); // nothing shown to confirm yet
  slot.set_view(ticket, PairingView::awaiting_confirm("123456", "Studio"));
  ASSERT_TRUE(slot.confirm());
  EXPECT_EQ(slot.answer().get(), kPairingConfirm);
  slot.set_view(ticket, PairingView::finishing());
  EXPECT_TRUE(slot.confirm()); // a repeated confirm while it finishes
  slot.set_view(ticket, PairingView::done());
  EXPECT_TRUE(slot.confirm());
  // The slot checks only the ticket, not the order of phases, so the test can step back from done
  // to get an active phase in which cancel has an effect.
  slot.set_view(ticket, PairingView::finishing());
  slot.cancel();
  EXPECT_EQ(slot.answer().get(), kPairingConfirm);
  // The confirm stands at 1 and the cancel shows only here, so a task that has moved past the
  // answer needs to look at this signal as well.
  EXPECT_EQ(slot.late_cancel().get(), 1);

  // A new pairing starts with both signals back at 0.
  slot.set_view(ticket, PairingView::failed("Pairing was cancelled."));
  ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
  EXPECT_EQ(slot.answer().get(), 0);
  EXPECT_EQ(slot.late_cancel().get(), 0);
  // The same call takes the other path now: the answer is still 0, so it becomes 2 and the late
  // cancel stays at 0.
  slot.cancel();
  EXPECT_EQ(slot.answer().get(), kPairingCancel);
  EXPECT_EQ(slot.late_cancel().get(), 0);
  slot.set_view(ticket, PairingView::awaiting_confirm("123456", "Studio"));
  // The view does await confirmation, but the answer is 2 rather than 0, so the swap to 1 fails.
  EXPECT_FALSE(slot.confirm()); // cancelled already
}

TEST(PairingSlotTest, TheJoiningComputerHasNothingToConfirm) {
  PairingSlot slot;
  auto ticket = *slot.begin(PairingRole::Joining, PairingView::connecting());
  // The view is the one a confirm normally needs, which leaves the role as the only reason for the
  // refusal.
  slot.set_view(ticket, PairingView::awaiting_confirm("123456", "Studio"));
  EXPECT_EQ(slot.confirm().error().message, "There's nothing to confirm.");
  EXPECT_EQ(slot.answer().get(), kPairingWaiting);
  slot.cancel(); // the joiner can still cancel
  EXPECT_EQ(slot.answer().get(), kPairingCancel);
}

TEST(PairingSlotTest, AConfirmedPairingThatFailedHasNothingLeftToConfirm) {
  PairingSlot slot;
  auto ticket = *slot.begin(PairingRole::Offering, PairingView::awaiting_confirm("1", "x"));
  ASSERT_TRUE(slot.confirm());
  slot.set_view(ticket, PairingView::failed("Pairing didn't finish. Try again."));
  // The answer is still 1 from the earlier confirm; the Failed phase alone keeps it from being
  // reported as accepted.
  EXPECT_FALSE(slot.confirm());
}

TEST(PairingSlotTest, WatchersHearEveryChangeUntilTheirWatchGoes) {
  PairingSlot slot;
  int views = 0, answers = 0;
  // This watch lives to the end of the test, while the one on the answer ends with the inner
  // block.
  auto watching_views = slot.watch_view([&] { ++views; });
  {
    auto watching_answers = slot.answer().watch([&] { ++answers; });
    auto ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
    slot.set_view(ticket, PairingView::awaiting_confirm("1", "x"));
    ASSERT_TRUE(slot.confirm());
  }
  slot.set_view(slot.ticket(), PairingView::done());
  // The three are begin, the awaiting view and done; the confirm changed a signal but not the
  // view.
  EXPECT_EQ(views, 3);
  EXPECT_EQ(answers, 2); // the reset at begin, then the confirm
  auto ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
  (void)ticket;
  // This last begin set the answer again, but the watch on it had gone, so the count stays.
  EXPECT_EQ(answers, 2);
}

TEST(PairingSlotTest, TheViewReadsAsTheStatusShowsIt) {
  // Whole objects are compared, so a field that leaks into the wrong phase fails the case as
  // surely as a missing one. Codes and fingerprints stay strings, which keeps the leading zeros of
  // "012345" and "000007".
  const std::pair<PairingView, nlohmann::json> cases[] = {
      {PairingView::connecting(), {{"phase", "connecting"}}},
      {PairingView::offering("ABCD2345", "012345", 600000),
       {{"phase", "offering"}, {"label", "ABCD2345"}, {"code", "012345"}, {"expiresAt", 600000}}},
      // The invitation's secret stays out of the status every listener hears.
      {PairingView::showing_qr(7), {{"phase", "showingQr"}, {"expiresAt", 7}}},
      {PairingView::awaiting_confirm("000007", ""),
       {{"phase", "awaitingConfirm"}, {"fingerprint", "000007"}, {"other", ""}}},
      {PairingView::finishing(), {{"phase", "finishing"}}},
      {PairingView::done(), {{"phase", "done"}}},
      {PairingView::failed("That code has expired."),
       {{"phase", "failed"}, {"message", "That code has expired."}}},
  };
  for (const auto& [view, json] : cases)
    EXPECT_EQ(pairing_view_json(view), json) << json.dump();
}

} // namespace
} // namespace vorma::app::sync
