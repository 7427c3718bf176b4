#include "vorma-core/broadcast.h"

#include <thread>

#include <gtest/gtest.h>

namespace vorma::channel {
namespace {

using Item = BroadcastReceiver<int>::Item;

TEST(BroadcastChannel, EverySubscriberSeesWhatWasSentAfterItSubscribed) {
  auto [sender, first] = make_broadcast<int>(16);
  EXPECT_EQ(sender.send(1), 1u);
  auto late = sender.subscribe();
  EXPECT_EQ(sender.send(2), 2u);
  EXPECT_EQ(first.recv(), Item(1));
  EXPECT_EQ(first.recv(), Item(2));
  EXPECT_EQ(late.recv(), Item(2));
  EXPECT_FALSE(late.try_recv().has_value());
}

TEST(BroadcastChannel, AMessageSentWithoutSubscribersReachesNobody) {
  auto sender = make_broadcast<int>(16).first;
  EXPECT_EQ(sender.send(7), 0u);
  auto listener = sender.subscribe();
  EXPECT_FALSE(listener.try_recv().has_value());
  sender.send(8);
  EXPECT_EQ(listener.try_recv(), Item(8));
}

TEST(BroadcastChannel, ASlowReceiverKeepsTheNewestAndLearnsWhatItMissed) {
  auto [sender, slow] = make_broadcast<int>(3);
  for (int i = 1; i <= 5; ++i)
    sender.send(i);
  EXPECT_EQ(slow.recv(), Item(Lagged{2}));
  EXPECT_EQ(slow.recv(), Item(3));
  EXPECT_EQ(slow.recv(), Item(4));
  EXPECT_EQ(slow.recv(), Item(5));
}

TEST(BroadcastChannel, ClosesOnceTheSenderIsGoneAndAllIsRead) {
  auto channel = make_broadcast<int>(4);
  auto receiver = std::move(channel.second);
  std::thread sender([s = std::move(channel.first)] { s.send(1); });
  sender.join();
  EXPECT_EQ(receiver.recv(), Item(1));
  EXPECT_EQ(receiver.recv(), Item(Closed{}));
  EXPECT_EQ(receiver.try_recv(), Item(Closed{}));
}

TEST(BroadcastChannel, AWaitingReceiverIsWokenByASend) {
  auto [sender, receiver] = make_broadcast<int>(4);
  std::thread waiter([&receiver] { EXPECT_EQ(receiver.recv(), Item(42)); });
  sender.send(42);
  waiter.join();
}

} // namespace
} // namespace vorma::channel
