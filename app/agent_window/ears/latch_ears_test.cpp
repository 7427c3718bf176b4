/*
 * Exercises the latch's ears over a real live ear whose listener is a fake, so a test can play the
 * listener's part. Pieces sent into the job's progress channel travel through the pump thread and
 * come out as latch messages, while what an ending asks for is read from the job's stop channel.
 */
#include "app/agent_window/ears/latch_ears.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/agent_window/ears/testing/fake_listener.h"
#include "app/agent_window/ears/testing/listening_world.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;
using Kind = dictation::ListenProgress::Kind;

// Long enough never to end a healthy wait; only a hang would reach it.
constexpr auto kPatience = 30s;

class LatchEarsTest : public ::testing::Test {
protected:
  // Returns once the channel has closed and is drained, or after a full patience without a
  // message, so the caller must first bring the pump to its end.
  std::vector<LatchMessage> receive_all(channel::Receiver<LatchMessage>& heard) {
    std::vector<LatchMessage> out;
    while (auto message = heard.recv_for(kPatience))
      out.push_back(std::move(*message));
    return out;
  }
  void say(dictation::ListenProgress piece) {
    (void)listener.job().progress->send(std::move(piece));
  }

  testing::ListeningWorld world;
  testing::FakeListener listener;
  std::shared_ptr<LiveEar> ear = std::make_shared<LiveEar>(
      listener.starter(), LiveEar::Options{.clock = world.clock, .changed = [](AppHandle&) {}});
  // Declared last and so destroyed first: the pump is joined before the listener and the world go.
  LatchEars ears{ear};
};

TEST_F(LatchEarsTest, TheSessionsTextSpeechAndCloseBecomeTheLatchsMessages) {
  auto heard = ears.open_latch_listener(world.app, 60s, "m1");
  ASSERT_TRUE(heard) << heard.error().message;
  // The session outlasts the span by the latch's grace, for the meeting.
  EXPECT_EQ(listener.job().bound, 65s);
  EXPECT_EQ(listener.job().meeting_id, "m1");

  say({Kind::Speaking, {}, true});
  say({Kind::Text, "What did Ana promise?", false});
  say({Kind::Speaking, {}, false});
  say({Kind::Closed, {}, false});
  const std::vector<LatchMessage> got = receive_all(*heard);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].kind, LatchMessage::Kind::Speech);
  EXPECT_TRUE(got[0].speaking);
  EXPECT_EQ(got[1].kind, LatchMessage::Kind::Heard);
  EXPECT_EQ(got[1].text, "What did Ana promise?");
  EXPECT_EQ(got[2].kind, LatchMessage::Kind::Speech);
  EXPECT_FALSE(got[2].speaking);
  EXPECT_EQ(got[3].kind, LatchMessage::Kind::SessionEnd);
}

TEST_F(LatchEarsTest, EndingDropsOrDeliversTheRest) {
  for (const bool end : {true, false}) {
    SCOPED_TRACE(end);
    auto heard = ears.open_latch_listener(world.app, 60s, "m1");
    ASSERT_TRUE(heard);
    ears.end_latch_listener(end);
    // The flag arrives unchanged: true abandons the job, false lets it finish and deliver.
    EXPECT_EQ(listener.jobs.back()->stop.try_recv(), std::optional<bool>(end));
    EXPECT_FALSE(ear->is_listening());
    ears.end_latch_listener(end); // a second end finds nothing
    // A job that ends without closing leaves the latch's channel closed.
    listener.jobs.back().reset();
    // Dropping the job dropped its progress sender, which ends the pump without a SessionEnd
    // message.
    EXPECT_TRUE(receive_all(*heard).empty());
    EXPECT_TRUE(heard->disconnected());
  }
}

TEST_F(LatchEarsTest, AnOpenQuestionKeepsTheLatchOut) {
  ASSERT_TRUE(ear->open_question_mic(world.app));
  EXPECT_EQ(ears.open_latch_listener(world.app, 60s, "m1").error().message,
            "The microphone is already open.");
  // The refused open stored no handle, so this call returns before it reaches the ear.
  ears.end_latch_listener(true); // the question is no stream: it stays open
  EXPECT_TRUE(ear->is_listening());
}

} // namespace
} // namespace vorma::app::agent_window
