/*
 * Drives the live ear against a fake listener, which records each job it is handed and answers
 * only when the test says so. Opening hands over a job; the ear then ends it through the job's
 * stop channel, where false means finish and deliver and true means abandon, and a close waits for
 * the answer. The tests play the listener's side by finishing a job, dropping it or leaving it
 * silent, and check what the caller is told and whether the ear still counts as listening.
 */
#include "app/agent_window/ears/live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/agent_window/ears/testing/fake_listener.h"
#include "app/agent_window/ears/testing/listening_world.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using namespace std::chrono_literals;

class LiveEarTest : public ::testing::Test {
protected:
  // Builds an ear on the shared world and listener. Its callbacks only count changes and collect
  // refusals, and a test may pass a shorter close wait.
  std::shared_ptr<LiveEar> make_ear(std::chrono::milliseconds close_wait = kCloseWait) {
    return std::make_shared<LiveEar>(
        listener.starter(),
        LiveEar::Options{
            .clock = world.clock,
            .close_wait = close_wait,
            .changed = [this](AppHandle&) { ++changes; },
            .refused = [this](AppHandle&, std::string_view text) { refusals.emplace_back(text); }});
  }

  // The world and the listener come before the ear, because make_ear reads both while the members
  // are being initialised.
  testing::ListeningWorld world;
  testing::FakeListener listener;
  std::shared_ptr<LiveEar> ear = make_ear();
  // Atomic because one test closes the microphone from a second thread while the ear holds a
  // callback that counts here.
  std::atomic<int> changes{0};
  std::vector<std::string> refusals;
};

TEST_F(LiveEarTest, AQuestionSessionHandsOneJobAndTheSecondOpenIsRefused) {
  ASSERT_TRUE(ear->open_question_mic(world.app));
  ASSERT_EQ(listener.jobs.size(), 1u);
  EXPECT_EQ(listener.job().bound, 120s);
  // A question has no live text and belongs to no meeting, so both optional parts of the job stay
  // empty.
  EXPECT_FALSE(listener.job().progress);
  EXPECT_FALSE(listener.job().meeting_id);
  EXPECT_TRUE(ear->is_listening());
  EXPECT_EQ(changes, 1);

  EXPECT_EQ(ear->open_question_mic(world.app).error().message, "The microphone is already open.");
  EXPECT_EQ(ear->open_with(world.app, 60, 0, "m1").error().message,
            "The microphone is already open.");
  // The refused opens must not reach the listener: still the one job from the first open.
  EXPECT_EQ(listener.jobs.size(), 1u);
}

TEST_F(LiveEarTest, ACloseFinishesTheJobAndGivesTheTrimmedWords) {
  ASSERT_TRUE(ear->open_question_mic(world.app));
  // The answer is put in place before the close, so the close finds it waiting and does not block
  // the test.
  listener.finish(0, std::string("  What did Ana promise?\n"));
  const auto heard = ear->close_question_mic(world.app);
  ASSERT_TRUE(heard) << heard.error().message;
  EXPECT_EQ(heard->text, "What did Ana promise?");
  EXPECT_EQ(listener.job().stop.try_recv(), std::optional<bool>(false)); // finish and deliver
  EXPECT_FALSE(ear->is_listening());
  // The three times follow the session's course: opened, asked to close, answer received.
  EXPECT_LE(heard->opened_at, heard->closing_at);
  EXPECT_LE(heard->closing_at, heard->heard_at);
}

TEST_F(LiveEarTest, WhatAClosedSessionCanAnswer) {
  struct Case {
    const char* name;
    std::optional<dictation::ListenResult> answer; // none: the job ends without one
    std::string refusal;
    std::string warning; // logged once, or empty
  };
  const std::vector<Case> cases = {
      {"white space only", std::string(" \t\n"), "Nothing was said.", ""},
      {"the listener's own refusal", fail("The microphone is not available."),
       "The microphone is not available.", ""},
      {"a job gone without an answer", std::nullopt, "Nothing was said.",
       "[agent] listen never reported: channel is empty and disconnected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vorma::testing::LogCapture logs;
    ASSERT_TRUE(ear->open_question_mic(world.app));
    if (c.answer) {
      // The listener is shared by all cases and its jobs add up, so the current one is the last.
      listener.finish(listener.jobs.size() - 1, *c.answer);
    } else {
      // Letting go of both the job and its place leaves nobody who could still answer. The waiting
      // close then finds the channel disconnected instead of running into its time limit.
      listener.jobs.back().reset();
      listener.places.back().reset();
    }
    EXPECT_EQ(ear->close_question_mic(world.app).error().message, c.refusal);
    std::size_t warned = 0;
    for (const auto& line : logs.lines())
      warned += line.level == log::Level::Warn && line.message == c.warning;
    EXPECT_EQ(warned, c.warning.empty() ? 0u : 1u);
  }
}

TEST_F(LiveEarTest, AListenerThatNeverAnswersEndsTheCloseAtItsBound) {
  // A wait of 20 ms in place of the default keeps the test short. The listener still holds the
  // job, so the channel stays connected and the close ends by timing out, with a warning that
  // differs from the one for a vanished job.
  ear = make_ear(20ms);
  vorma::testing::LogCapture logs;
  ASSERT_TRUE(ear->open_question_mic(world.app));
  EXPECT_EQ(ear->close_question_mic(world.app).error().message, "Nothing was said.");
  std::size_t warned = 0;
  for (const auto& line : logs.lines())
    warned +=
        line.level == log::Level::Warn &&
        line.message == "[agent] listen never reported: timed out waiting on receive operation";
  EXPECT_EQ(warned, 1u);
}

TEST_F(LiveEarTest, ClosingWithoutAPlainSessionIsRefusedAndLeavesAStreamOpen) {
  EXPECT_EQ(ear->close_question_mic(world.app).error().message, "The microphone is not open.");
  auto live = ear->open_with(world.app, 65, 0, "m1");
  ASSERT_TRUE(live);
  EXPECT_EQ(listener.job().bound, 65s);
  // The text given to open_with arrives as the job's meeting id, and its 65 as a bound in seconds.
  EXPECT_EQ(listener.job().meeting_id, "m1");
  EXPECT_TRUE(listener.job().progress);
  // To a plain close a stream counts as not open. It gets the same refusal as no session at all,
  // and the stream goes on.
  EXPECT_EQ(ear->close_question_mic(world.app).error().message, "The microphone is not open.");
  EXPECT_TRUE(ear->is_listening());
}

TEST_F(LiveEarTest, EachEndingTellsTheJobHowToEnd) {
  struct Case {
    const char* name;
    bool streaming;
    // A pointer to the method under test, so that one loop runs each way of ending against either
    // kind of session.
    void (LiveEar::*end)(AppHandle&);
    std::optional<bool> control; // none: the session stays
  };
  const std::vector<Case> cases = {
      {"stop a question", false, &LiveEar::stop, true},
      {"stop a stream", true, &LiveEar::stop, true},
      {"stop streaming", true, &LiveEar::stop_streaming, true},
      {"finish streaming", true, &LiveEar::finish_streaming, false},
      {"a question is no stream to stop", false, &LiveEar::stop_streaming, std::nullopt},
      {"a question is no stream to finish", false, &LiveEar::finish_streaming, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh ear for each case, since the last two leave their session open and the next open
    // would be refused.
    ear = make_ear();
    if (c.streaming)
      ASSERT_TRUE(ear->open_with(world.app, 60, 0, std::nullopt));
    else
      ASSERT_TRUE(ear->open_question_mic(world.app));
    ((*ear).*c.end)(world.app);
    // With no value expected, this shows that nothing was sent: the question was not disturbed by
    // a call meant for streams.
    EXPECT_EQ(listener.jobs.back()->stop.try_recv(), c.control);
    EXPECT_EQ(ear->is_listening(), !c.control.has_value());
  }
}

TEST_F(LiveEarTest, ARefusalLeavesTheMicrophoneClosed) {
  listener.answer = fail("A meeting is using the microphone.");
  EXPECT_EQ(ear->open_question_mic(world.app).error().message,
            "A meeting is using the microphone.");
  EXPECT_FALSE(ear->is_listening());
  // False grants the microphone at once, true grants it behind another session. The open that
  // follows shows that the refusal left nothing behind to block it.
  listener.answer = false;
  EXPECT_TRUE(ear->open_question_mic(world.app));
}

TEST_F(LiveEarTest, NothingListensBeforeTheApplicationStateExists) {
  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  // A handle on which no application state was set up. The ear must refuse before it calls the
  // listener, hence no jobs.
  AppHandle bare{shell, runtime};
  EXPECT_EQ(ear->open_question_mic(bare).error().message, "vorma is not ready to listen yet.");
  EXPECT_TRUE(listener.jobs.empty());
  runtime.shutdown();
}

TEST_F(LiveEarTest, ABusyListenerKeepsTheMicrophoneWaitingUntilTheJobEnds) {
  listener.answer = true; // behind another session
  ASSERT_TRUE(ear->open_question_mic(world.app));
  EXPECT_TRUE(ear->awaiting_listener());

  // The close blocks until the listener answers, so it needs its own thread while this one looks
  // at the state in between.
  std::thread closing([this] { (void)ear->close_question_mic(world.app); });
  // Receiving the message replaces a sleep: it proves that the close has begun. The next check
  // relies on the session being given up before the message is sent.
  ASSERT_EQ(listener.job().stop.recv(), std::optional<bool>(false)); // the close is under way
  EXPECT_FALSE(ear->is_listening());
  EXPECT_TRUE(ear->awaiting_listener()); // the close still waits on the listener
  // Releases the closing thread. It must come before the join, which would otherwise last until
  // the close gives up waiting.
  listener.finish(0, std::string("Later."));
  closing.join();
  EXPECT_FALSE(ear->awaiting_listener());

  // A job that ended on its own no longer waits.
  ASSERT_TRUE(ear->open_question_mic(world.app));
  // Only the place is let go here, with no answer and no close, and that is enough to end the
  // waiting.
  listener.places.back().reset();
  EXPECT_FALSE(ear->awaiting_listener());
}

TEST_F(LiveEarTest, AnEndedSessionIsCollectedAndItsRefusalShown) {
  ASSERT_TRUE(ear->open_question_mic(world.app));
  ear->collect_ended_session(world.app); // not answered yet: it stays
  EXPECT_TRUE(ear->is_listening());
  listener.finish(0, fail("The microphone is not available."));
  // Now that the answer is in, the refusal reaches the user through the callback, as no close will
  // return it.
  ear->collect_ended_session(world.app);
  EXPECT_EQ(refusals, (std::vector<std::string>{"The microphone is not available."}));

  // Heard words of an ended session are dropped, and so is the session.
  ASSERT_TRUE(ear->open_question_mic(world.app));
  listener.finish(1, std::string("Unasked."));
  // No collect is called this time: once the answer has come, asking is enough to learn that the
  // session is over.
  EXPECT_FALSE(ear->is_listening());
  EXPECT_EQ(refusals.size(), 1u);
}

} // namespace
} // namespace vorma::app::agent_window
