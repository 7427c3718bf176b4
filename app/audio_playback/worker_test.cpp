#include "app/audio_playback/worker.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/audio_playback/testing/playing_output.h"

namespace vorma::app::audio_playback {
namespace {

std::shared_ptr<PlaybackController> controller() {
  return std::make_shared<PlaybackController>(std::make_shared<testing::FakeOutputLayer>());
}

TEST(PlaybackExecutor, RunsJobsInOrderOnItsThreadAndSurvivesFaults) {
  auto handle = spawn_playback_executor(controller());
  ASSERT_TRUE(handle) << handle.error().message;
  auto thread = run_on_playback_executor<std::string>(
      **handle, [](PlaybackController&) { return current_thread_name(); });
  ASSERT_TRUE(thread);
  EXPECT_EQ(*thread, "vorma-playback");

  auto fault = run_on_playback_executor<int>(
      **handle, [](PlaybackController&) -> int { throw std::runtime_error("player exploded"); });
  ASSERT_FALSE(fault);
  EXPECT_EQ(fault.error().message, "player exploded");

  // Still serving, and every answer takes the next snapshot.
  auto seq = run_on_playback_executor<std::uint64_t>(**handle, [](PlaybackController& c) {
    std::lock_guard lock(c.mutex);
    return snapshot_state(c, c.locked).seq;
  });
  ASSERT_TRUE(seq);
  EXPECT_EQ(*seq, 1u);
}

TEST(PlaybackExecutor, AClosedQueueRunsTheJobOnTheCaller) {
  PlaybackHandle handle;
  handle.controller = controller();
  {
    auto [sender, receiver] = channel::make_unbounded<PlaybackJob>();
    handle.queue = std::move(sender);
  } // the receiver is gone
  auto thread = run_on_playback_executor<std::string>(
      handle, [](PlaybackController&) { return current_thread_name(); });
  ASSERT_TRUE(thread);
  EXPECT_EQ(*thread, current_thread_name());
}

TEST(PlaybackExecutor, AReplyDroppedUnansweredIsAFault) {
  PlaybackHandle handle;
  handle.controller = controller();
  auto [sender, receiver] = channel::make_unbounded<PlaybackJob>();
  handle.queue = std::move(sender);
  Result<int> answer = 0;
  std::thread caller([&] {
    answer = run_on_playback_executor<int>(handle, [](PlaybackController&) { return 1; });
  });
  while (receiver.len() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  { auto dropped = std::move(receiver); } // drops the queued job unanswered
  caller.join();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, kDroppedReply);
}

} // namespace
} // namespace vorma::app::audio_playback
