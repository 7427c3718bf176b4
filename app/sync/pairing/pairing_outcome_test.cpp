/*
 * Checks that an ended pairing reaches the log, the slot's view and the peer, and that a stale
 * report changes no view. Real slots are used with an in-memory relay pair, where one end plays
 * the other device.
 */
#include "app/sync/pairing/pairing_outcome.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/relay/testing/memory_relay.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
using vorma::sync::PairingFailure;
using vorma::sync::PairingFailureKind;
using vorma::sync::PairSide;

TEST(PairingOutcomeTest, EachOutcomeIsLoggedAndShown) {
  struct Case {
    PairSide side;
    PairingOutcome outcome;
    PairingView view;
    std::string line;
  };
  const Case cases[] = {
      {PairSide::A, PairingOutcome{}, PairingView::done(), "sync: pairing_done side=A"},
      {PairSide::B, std::unexpected(PairingFailure{PairingFailureKind::Expired}),
       PairingView::failed("That code has expired."), "sync: pairing_failed side=B why=Expired"},
      {PairSide::A, std::unexpected(PairingFailure{PairingFailureKind::Broken, "expected join"}),
       PairingView::failed("Pairing didn't finish. Try again."),
       "sync: pairing_failed side=A why=Broken(\"expected join\")"},
  };
  for (const auto& c : cases) {
    // Each case gets its own capture, slot and relay, so a line logged or a close counted in one
    // can't satisfy the next.
    vorma::testing::LogCapture logs;
    PairingSlot slot;
    auto [link, other] = testing::memory_relay_pair();
    const auto ticket = *slot.begin(PairingRole::Offering, PairingView::connecting());
    finish_pairing(link.get(), c.side, c.outcome, slot, ticket);
    EXPECT_EQ(slot.view(), c.view);
    EXPECT_TRUE(logs.contains(c.line)) << c.line;
    EXPECT_EQ(link->closes(), 1);
    // With a deadline of now, the end of the link must already be there when finish_pairing
    // returns; a timeout would make std::get throw and fail the test.
    EXPECT_EQ(std::get<vorma::sync::RelayEvent>(other->recv(std::chrono::steady_clock::now())),
              vorma::sync::RelayEvent{vorma::sync::RelayEnded{false}});
  }
}

TEST(PairingOutcomeTest, AReportForAnOlderTicketLeavesTheNewerPairingAlone) {
  PairingSlot slot;
  const auto old_ticket = *slot.begin(PairingRole::Joining, PairingView::connecting());
  // The first pairing has to leave its active phase, or the second begin would be refused and the
  // slot would keep the old ticket.
  slot.set_view(old_ticket, PairingView::failed("Pairing was cancelled."));
  (void)slot.begin(PairingRole::Offering, PairingView::offering("ABCD2345", "123456", 1));
  report_pairing_outcome(slot, old_ticket, PairSide::B, PairingOutcome{});
  EXPECT_EQ(slot.view().phase, PairingPhase::Offering);
}

TEST(PairingOutcomeTest, DrainingStopsWhenThePeerClosesOrTheTimeIsUp) {
  auto [link, other] = testing::memory_relay_pair();
  (void)other->send_frame(vorma::sync::Bytes{1, 2, 3});
  std::thread closer([&, other = other] {
    std::this_thread::sleep_for(20ms);
    other->close(1s);
  });
  const auto start = std::chrono::steady_clock::now();
  drain_relay(*link, 10s);
  closer.join();
  // The peer closes after about 20 ms. A drain that missed the close would run to its 10 s limit
  // and break the 5 s bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  auto [quiet, silent] = testing::memory_relay_pair();
  // This peer neither sends nor closes, so only the limit can end the drain.
  drain_relay(*quiet, 30ms); // returns once the time has passed
  (void)silent;
}

} // namespace
} // namespace vorma::app::sync
