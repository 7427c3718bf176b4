#include "app/dictation/stream_worker.h"

#include <gtest/gtest.h>

#include "app/dictation/testing/session_rig.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::dictation {
namespace {

using testing::RecordingHost;
using testing::WordRecognizer;

// The worker run to its end on the test's thread over queued messages.
class StreamWorkerTest : public ::testing::Test {
protected:
  void queue(WorkerMessage message) { ASSERT_TRUE(audio.sender.send(std::move(message))); }
  void run(bool stop = false) {
    // Dropping the sender closes the channel: the worker handles what is queued and then returns.
    // With the sender alive it would wait forever for another message.
    audio.sender = {};
    marks.start = Clock::now();
    run_stream_worker(StreamWorkerParts{
        .audio = std::move(audio.receiver),
        .stop = std::make_shared<std::atomic<bool>>(stop),
        .recognizer = recognizer,
        .results = results.receiver,
        .progress = progress,
        .marks = marks,
        .now = [] { return Clock::now(); },
        .emit_current =
            [this](const DictationEvent& e) { shown.push_back(RecordingHost::describe(e)); },
    });
  }

  channel::Pair<WorkerMessage> audio = channel::make_bounded<WorkerMessage>(kWorkerChannelCapacity);
  channel::Pair<RegionResult> results = channel::make_unbounded<RegionResult>();
  WordRecognizer recognizer;
  DictationProgress progress;
  TimingMarks marks;
  std::vector<std::string> shown;
};

TEST_F(StreamWorkerTest, EachNewPreviewShowsAPartialAndCountsItsWords) {
  vorma::testing::LogCapture logs;
  queue(WorkerMessage::audio(testing::silent_block()));
  queue(WorkerMessage::audio(testing::voice_block()));
  queue(WorkerMessage::audio(testing::voice_block()));
  queue(WorkerMessage::flush());
  queue(WorkerMessage::audio(testing::voice_block()));
  run();
  // The silent block changes no text and shows nothing. The flush emits nothing either, but moves
  // "w1 w2" to the settled side, which shows with the next word: 2 settled and 1 live make the 3
  // words below.
  EXPECT_EQ(shown, (std::vector<std::string>{"partial:|w1", "partial:|w1 w2", "partial:w1 w2|w3"}));
  EXPECT_EQ(progress.words, 3u);
  int first_previews = 0;
  for (const auto& line : logs.lines())
    first_previews += line.message.starts_with("[dictation][timing] first preview +");
  EXPECT_EQ(first_previews, 1);
  EXPECT_TRUE(logs.contains("(model so far: encode 0ms, decode 0ms)"));
}

TEST_F(StreamWorkerTest, ABlankPreviewNeverMarksTheFirstPreview) {
  vorma::testing::LogCapture logs;
  queue(WorkerMessage::audio(testing::silent_block()));
  run();
  EXPECT_FALSE(logs.contains("first preview"));
  EXPECT_TRUE(shown.empty());
}

TEST_F(StreamWorkerTest, NothingIsShownWhilePausedAndARefreshShowsTheTextAgain) {
  progress.paused = true;
  // The pause holds back the display, not the recognition: this block is still pushed, and its
  // "w1" appears in the second run.
  queue(WorkerMessage::audio(testing::voice_block()));
  queue(WorkerMessage::refresh());
  run();
  EXPECT_TRUE(shown.empty());

  progress.paused = false;
  // The first run consumed the receiver and closed the sender, so a second run needs a new
  // channel; the recogniser keeps its text.
  audio = channel::make_bounded<WorkerMessage>(kWorkerChannelCapacity);
  queue(WorkerMessage::refresh());
  run();
  EXPECT_EQ(shown, (std::vector<std::string>{"partial:|w1"}));
}

TEST_F(StreamWorkerTest, TheStopFlagEndsTheWorkerAtItsNextMessage) {
  queue(WorkerMessage::audio(testing::voice_block()));
  run(/*stop=*/true);
  EXPECT_TRUE(shown.empty());
  // The block was taken off the channel, but the flag is checked before it reaches the recogniser.
  EXPECT_EQ(recognizer.pushes, 0);
}

TEST(TimingMarks, EachMarkIsLoggedOnce) {
  vorma::testing::LogCapture logs;
  TimingMarks marks;
  // A fixed start instead of the current time makes the logged 42 ms exact.
  marks.start = Clock::time_point{} + std::chrono::hours(1);
  mark_timing(marks, TimingMarks::Mark::SpeechDetected,
              marks.start + std::chrono::milliseconds(42));
  // The later time is dropped: the mark is already set, so the single line keeps the first value.
  mark_timing(marks, TimingMarks::Mark::SpeechDetected,
              marks.start + std::chrono::milliseconds(90));
  EXPECT_TRUE(marks.is_set(TimingMarks::Mark::SpeechDetected));
  EXPECT_FALSE(marks.is_set(TimingMarks::Mark::FirstPreview));
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].message, "[dictation][timing] speech detected +42ms");
}

} // namespace
} // namespace vorma::app::dictation
