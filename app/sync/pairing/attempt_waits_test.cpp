/*
 * Drives the waits over an in-memory relay pair, with a second thread playing the user or the peer
 * where something must happen during a wait. Results are compared by kind, so a wait ended by the
 * wrong cause fails the test. Short sleeps give the wait time to block before the answer or frame
 * comes.
 */
#include "app/sync/pairing/attempt_waits.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/sync/pairing/pairing_slot.h"
#include "app/sync/relay/testing/memory_relay.h"

namespace vorma::app::sync {
namespace {

using namespace std::chrono_literals;
using vorma::sync::PairingFailureKind;

SteadyTime in(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }

TEST(AttemptWaitsTest, AnEventComesThrough) {
  auto [link, other] = testing::memory_relay_pair();
  WatchedByte answer;
  AttemptWaits waits(*link, answer, in(5s));
  link->peer_arrived();
  auto event = waits.next_event();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<vorma::sync::PeerArrived>(*event));
}

TEST(AttemptWaitsTest, TheDeadlineGivesExpired) {
  auto [link, other] = testing::memory_relay_pair();
  WatchedByte answer;
  // Nothing is delivered and the answer stays unset, so the 20 ms deadline is the one thing that
  // can end this wait.
  AttemptWaits waits(*link, answer, in(20ms));
  EXPECT_EQ(waits.next_event().error().kind, PairingFailureKind::Expired);
}

TEST(AttemptWaitsTest, ACancelEndsAWaitAtOnceAndAnEarlierOneIsSeen) {
  auto [link, other] = testing::memory_relay_pair();
  WatchedByte answer;
  // With the deadline 60 seconds away, Cancelled has to come from the answer.
  AttemptWaits waits(*link, answer, in(60s));
  std::thread user([&] {
    std::this_thread::sleep_for(20ms);
    answer.set(kPairingCancel);
  });
  EXPECT_EQ(waits.next_event().error().kind, PairingFailureKind::Cancelled);
  user.join();
  // No new change pokes the link this time; the answer still reads cancel and is seen before the
  // wait blocks.
  EXPECT_EQ(waits.next_event().error().kind, PairingFailureKind::Cancelled);
}

TEST(AttemptWaitsTest, AConfirmEndsOnlyTheConfirmWait) {
  auto [link, other] = testing::memory_relay_pair();
  WatchedByte answer;
  AttemptWaits waits(*link, answer, in(60s));
  std::thread user([&] {
    std::this_thread::sleep_for(20ms);
    answer.set(kPairingConfirm);
  });
  auto confirmed = waits.next_event_or_confirm();
  user.join();
  ASSERT_TRUE(confirmed);
  EXPECT_FALSE(confirmed->has_value());
  // A plain wait goes on waiting for an event.
  link->end(false);
  // The answer still reads confirm here, so this wait shows that next_event passes over it and
  // returns the link's end.
  auto event = waits.next_event();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<vorma::sync::RelayEnded>(*event));
}

TEST(AttemptWaitsTest, OnceStoppedNeitherTheDeadlineNorACancelApplies) {
  auto [link, other] = testing::memory_relay_pair();
  WatchedByte answer;
  // The deadline runs out long before the frame sent after 30 ms, so the frame can arrive only if
  // both deadline and cancel are ignored.
  AttemptWaits waits(*link, answer, in(1ms));
  waits.stop_watching();
  answer.set(kPairingCancel);
  std::thread peer([&, other = other] {
    std::this_thread::sleep_for(30ms);
    (void)other->send_frame(vorma::sync::Bytes{7});
  });
  auto event = waits.next_event();
  peer.join();
  ASSERT_TRUE(event);
  EXPECT_EQ(std::get<vorma::sync::RelayFrame>(*event).bytes, vorma::sync::Bytes{7});
}

} // namespace
} // namespace vorma::app::sync
