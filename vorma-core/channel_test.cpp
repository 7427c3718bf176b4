/*
 * Exercises both ends of the channel, bounded and unbounded: delivery order, end of stream, full
 * queues, deadlines and blocked senders. The lifetime of an end is itself a signal here, so
 * several tests move a receiver or sender into a block-local variable to destroy it at a chosen
 * moment. What a helper thread leaves behind is checked after its join.
 */
#include "vorma-core/channel.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vorma::channel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderFromEverySenderCopy) {
  auto [sender, receiver] = make_unbounded<int>();
  Sender<int> copy = sender;
  EXPECT_TRUE(sender.send(1));
  EXPECT_TRUE(copy.send(2));
  EXPECT_EQ(receiver.len(), 2u);
  EXPECT_EQ(receiver.try_recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  EXPECT_FALSE(receiver.try_recv().has_value());
}

TEST(Channel, EndsWhenTheLastSenderIsGoneAndTheQueueIsDrained) {
  auto [sender, receiver] = make_bounded<std::string>(4);
  // Moving the sender in leaves the test without a live one, so s and its copy both die with the
  // thread and the receive loop can end.
  std::thread producer([s = std::move(sender)]() mutable {
    Sender<std::string> other = s;
    for (int i = 0; i < 100; ++i)
      other.send(std::to_string(i));
  });
  std::vector<std::string> got;
  // The condition asks whether a message came, not what it holds; an empty optional means that the
  // queue is drained and no sender remains.
  while (auto next = receiver.recv())
    got.push_back(*next);
  producer.join();
  ASSERT_EQ(got.size(), 100u);
  EXPECT_EQ(got.front(), "0");
  EXPECT_EQ(got.back(), "99");
  EXPECT_TRUE(receiver.disconnected());
}

TEST(Channel, SendingFailsOnceTheReceiverIsGone) {
  auto pair = make_bounded<int>(1);
  Sender<int> sender = pair.sender;
  { auto gone = std::move(pair.receiver); }
  EXPECT_FALSE(sender.send(1));
  int value = 2;
  EXPECT_EQ(sender.offer(std::move(value)), Offer::Disconnected);
  EXPECT_TRUE(sender.disconnected());
}

TEST(Channel, AnOfferToAFullChannelLeavesTheMessageWithTheCaller) {
  auto [sender, receiver] = make_bounded<std::vector<int>>(2);
  std::vector<int> a{1}, b{2}, c{3, 3};
  EXPECT_EQ(sender.offer(std::move(a)), Offer::Accepted);
  EXPECT_EQ(sender.offer(std::move(b)), Offer::Accepted);
  EXPECT_EQ(sender.offer(std::move(c)), Offer::Full);
  EXPECT_EQ(c, (std::vector<int>{3, 3})); // not moved from: it can be offered again
  EXPECT_EQ(sender.len(), 2u);
  EXPECT_EQ(receiver.recv(), std::vector<int>{1});
  EXPECT_EQ(sender.offer(std::move(c)), Offer::Accepted);
}

TEST(Channel, ABlockedSendWaitsForRoomAndNothingIsDropped) {
  auto [sender, receiver] = make_bounded<int>(1);
  ASSERT_TRUE(sender.send(1));
  std::atomic<bool> sent{false};
  // The lambda is not mutable, which makes s const inside it: send has to be callable on a const
  // Sender.
  std::thread blocked([&, s = sender] {
    EXPECT_TRUE(s.send(2));
    sent = true;
  });
  // The second send cannot finish before the first message is taken.
  EXPECT_EQ(receiver.recv(), 1);
  EXPECT_EQ(receiver.recv(), 2);
  blocked.join();
  // Checked after the join, because the receiver may get 2 before the thread has set the flag.
  EXPECT_TRUE(sent);
}

TEST(Channel, ABlockedSendFailsWhenTheReceiverGoes) {
  auto pair = make_bounded<int>(1);
  ASSERT_TRUE(pair.sender.send(1));
  std::thread blocked([s = pair.sender] { EXPECT_FALSE(s.send(2)); });
  // Gives the thread time to block on the full queue. If it starts late, the send meets a missing
  // receiver and fails all the same.
  std::this_thread::sleep_for(20ms);
  { auto gone = std::move(pair.receiver); }
  blocked.join();
}

TEST(Channel, ASendForWaitsForRoomOnlyUntilItsDeadline) {
  auto pair = make_bounded<std::vector<int>>(1);
  std::vector<int> first{1}, second{2};
  EXPECT_EQ(pair.sender.send_for(std::move(first), 10ms), Offer::Accepted);
  EXPECT_EQ(pair.sender.send_for(std::move(second), 10ms), Offer::Full);
  EXPECT_EQ(second, std::vector<int>{2}); // left with the caller
  std::thread taker([&] {
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pair.receiver.recv(), std::vector<int>{1});
  });
  EXPECT_EQ(pair.sender.send_for(std::move(second), 10s), Offer::Accepted);
  taker.join();
  { auto gone = std::move(pair.receiver); }
  std::vector<int> third{3};
  // The queue still holds {2} when the receiver goes, so this also shows Disconnected taking
  // precedence over Full.
  EXPECT_EQ(pair.sender.send_for(std::move(third), 10ms), Offer::Disconnected);
}

TEST(Channel, ReceiveForTimesOutOrEndsAtOnceWhenTheSendersAreGone) {
  auto pair = make_unbounded<int>();
  EXPECT_EQ(pair.receiver.recv_for(10ms), std::nullopt);
  EXPECT_FALSE(pair.receiver.disconnected());
  pair.sender.send(5);
  EXPECT_EQ(pair.receiver.recv_for(10ms), 5);
  { auto gone = std::move(pair.sender); }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(pair.receiver.recv_for(10s), std::nullopt);
  // Far below the 10 s timeout, yet loose enough for a slow machine: only a wait that ignores the
  // missing sender would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(pair.receiver.disconnected());
}

} // namespace
} // namespace vorma::channel
