// The user's two answers to a pairing in progress, confirm and cancel, in
// every phase, on both sides, after each earlier answer.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/pairing/pairing_slot.h"

namespace vorma::app::sync {
namespace {

// The views that the tests below combine with each role and earlier answer. Their texts are
// samples, but the whole view must come back unchanged after an answer.
const PairingView kPhases[] = {
    PairingView{},
    PairingView::connecting(),
    PairingView::offering("ABCD2345", "000005", 1),
    PairingView::showing_qr(1),
    PairingView::awaiting_confirm("123456", "Laptop"),
    PairingView::finishing(),
    PairingView::done(),
    PairingView::failed("Pairing was cancelled."),
};

enum class Earlier { None, Confirmed, Cancelled };

// A slot of `role` whose user answered `earlier` while the other device's
// digits were shown, now in the phase of `view`.
struct AnsweredSlot {
  PairingSlot slot;
  AnsweredSlot(PairingRole role, Earlier earlier, const PairingView& view) {
    // The slot starts in the phase where an answer is accepted and moves to the wanted view only
    // afterwards. Starting in that view directly would have the earlier confirm refused in phases
    // such as connecting.
    auto ticket = slot.begin(role, PairingView::awaiting_confirm("123456", "Laptop"));
    EXPECT_TRUE(ticket);
    if (earlier == Earlier::Confirmed) EXPECT_TRUE(slot.confirm());
    if (earlier == Earlier::Cancelled) slot.cancel();
    slot.set_view(*ticket, view);
  }
};

std::string trace(PairingRole role, Earlier earlier, const PairingView& view) {
  // Indexed by the value of Earlier, so the names must stay in the order of the enumerators.
  static const char* const earlier_names[] = {"undecided", "confirmed", "cancelled"};
  return std::string(role == PairingRole::Joining ? "joining " : "offering ") +
         earlier_names[static_cast<int>(earlier)] + " " +
         std::string(pairing_phase_name(view.phase));
}

TEST(PairingAnswers, AConfirmIsTakenOnlyByTheOfferingSideWhileItWaitsOrOnceConfirmed) {
  for (PairingRole role : {PairingRole::Offering, PairingRole::Joining}) {
    for (Earlier earlier : {Earlier::None, Earlier::Confirmed, Earlier::Cancelled}) {
      // The joining side's confirm is refused, so AnsweredSlot could not set this combination up.
      if (role == PairingRole::Joining && earlier == Earlier::Confirmed) continue; // cannot arise
      for (const PairingView& view : kPhases) {
        SCOPED_TRACE(trace(role, earlier, view));
        AnsweredSlot answered(role, earlier, view);
        // Kept so that a refused confirm can be shown to leave the earlier answer alone, a cancel
        // included.
        const std::uint8_t before = answered.slot.answer().get();
        const PairingPhase phase = view.phase;
        // Done counts as begun, so repeating a confirm still succeeds after the pairing has
        // finished, while after a failure it is refused.
        const bool begun = phase != PairingPhase::Idle && phase != PairingPhase::Failed;
        const bool repeat = role == PairingRole::Offering && earlier == Earlier::Confirmed && begun;
        // A first confirm has a single opening: the offering side, undecided, while the digits are
        // being compared.
        const bool first = role == PairingRole::Offering && earlier == Earlier::None &&
                           phase == PairingPhase::AwaitingConfirm;

        auto confirmed = answered.slot.confirm();
        if (repeat || first) {
          EXPECT_TRUE(confirmed);
          EXPECT_EQ(answered.slot.answer().get(), kPairingConfirm);
        } else {
          // An assertion that stops the test, because the next line reads an error that exists
          // only when the confirm was refused.
          ASSERT_FALSE(confirmed);
          EXPECT_EQ(confirmed.error().message, "There's nothing to confirm.");
          EXPECT_EQ(answered.slot.answer().get(), before);
        }
        // Holds even after an earlier cancel, since a cancel with no confirm before it is stored
        // as the answer and not as a late one.
        EXPECT_EQ(answered.slot.late_cancel().get(), 0);
        EXPECT_EQ(answered.slot.view(), view); // answers never change the phase
      }
    }
  }
}

TEST(PairingAnswers, ACancelAnswersAWaitingPairingAndStopsAConfirmedOne) {
  for (PairingRole role : {PairingRole::Offering, PairingRole::Joining}) {
    for (Earlier earlier : {Earlier::None, Earlier::Confirmed, Earlier::Cancelled}) {
      if (role == PairingRole::Joining && earlier == Earlier::Confirmed) continue;
      for (const PairingView& view : kPhases) {
        SCOPED_TRACE(trace(role, earlier, view));
        AnsweredSlot answered(role, earlier, view);
        const std::uint8_t before = answered.slot.answer().get();
        const bool active = pairing_phase_active(view.phase);

        answered.slot.cancel();
        answered.slot.cancel(); // a second press before the flow reacted changes nothing more
        // A cancel lands in one of two places. An undecided pairing takes it as its answer; a
        // confirmed one keeps the confirm and raises the late flag beside it.
        if (active && earlier == Earlier::None) {
          EXPECT_EQ(answered.slot.answer().get(), kPairingCancel);
          EXPECT_EQ(answered.slot.late_cancel().get(), 0);
        } else if (active && earlier == Earlier::Confirmed) {
          EXPECT_EQ(answered.slot.answer().get(), kPairingConfirm);
          EXPECT_EQ(answered.slot.late_cancel().get(), 1);
        } else {
          // Reached when the phase is not active or the pairing was already cancelled; in the
          // second case the value kept is the cancel itself.
          EXPECT_EQ(answered.slot.answer().get(), before);
          EXPECT_EQ(answered.slot.late_cancel().get(), 0);
        }
        EXPECT_EQ(answered.slot.view(), view);
      }
    }
  }
}

TEST(PairingAnswers, AConfirmAndACancelAtOnceEndInOneConsistentAnswer) {
  // Many rounds give the threads a chance to meet in either order, though the test does not
  // require both orders to occur.
  for (int round = 0; round < 200; ++round) {
    PairingSlot slot;
    ASSERT_TRUE(slot.begin(PairingRole::Offering, PairingView::awaiting_confirm("1", "x")));
    // A plain bool is enough: one thread writes it, and it is read only after that thread has been
    // joined.
    bool confirmed = false;
    std::thread confirming([&] { confirmed = slot.confirm().has_value(); });
    std::thread cancelling([&] { slot.cancel(); });
    confirming.join();
    cancelling.join();
    // Either the confirm came first and the cancel stops it late, or the
    // cancel came first and there was nothing left to confirm.
    if (confirmed) {
      EXPECT_EQ(slot.answer().get(), kPairingConfirm);
      EXPECT_EQ(slot.late_cancel().get(), 1);
    } else {
      EXPECT_EQ(slot.answer().get(), kPairingCancel);
      EXPECT_EQ(slot.late_cancel().get(), 0);
    }
  }
}

TEST(PairingAnswers, ANewPairingForgetsTheAnswersOfTheLastOne) {
  AnsweredSlot answered(PairingRole::Offering, Earlier::Confirmed, PairingView::finishing());
  // Coming after a confirm, this raises the late flag, so both stored answers hold something for
  // the next pairing to clear.
  answered.slot.cancel();
  // The old pairing is brought to its end before the next one begins.
  answered.slot.set_view(answered.slot.ticket(), PairingView::done());
  auto next = answered.slot.begin(PairingRole::Offering, PairingView::offering("A", "1", 1));
  ASSERT_TRUE(next);
  EXPECT_EQ(answered.slot.answer().get(), kPairingWaiting);
  EXPECT_EQ(answered.slot.late_cancel().get(), 0);
  // Had the old confirm survived, this would count as a repeat and succeed; without it, a pairing
  // that is still offering has nothing to confirm.
  EXPECT_FALSE(answered.slot.confirm()); // a confirm of the old pairing does not carry over
}

} // namespace
} // namespace vorma::app::sync
