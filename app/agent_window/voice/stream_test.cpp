#include "app/agent_window/voice/stream.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "app/agent_window/voice/testing/fake_voice.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::agent_window {
namespace {

using testing::FakeDevice;
using testing::FakeSynthesizer;
using testing::TaskThreads;

// The turn driver's side, recorded.
class RecordingDriver final : public StreamDriver {
public:
  bool may_speak() override { return true; }
  std::string voice_name() override { return "tovi"; }
  void progress(const TurnVoicing& voicing, const std::optional<std::string>& said) override {
    std::lock_guard lock(mutex_);
    progresses.push_back({voicing, said});
  }
  void stale() override {
    std::lock_guard lock(mutex_);
    ++stales;
  }
  void ended(const StreamEnd& end) override {
    {
      std::lock_guard lock(mutex_);
      ends.push_back(end);
    }
    changed_.notify_all();
  }
  void mark(TimingMark mark, std::chrono::steady_clock::time_point) override {
    std::lock_guard lock(mutex_);
    marks.push_back(mark);
  }

  struct Progress {
    TurnVoicing voicing;
    std::optional<std::string> said;
  };
  std::vector<Progress> progresses;
  std::vector<StreamEnd> ends;
  std::vector<TimingMark> marks;
  int stales = 0;

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

class TurnVoiceTest : public ::testing::Test {
protected:
  ~TurnVoiceTest() override { tasks.join(); }

  std::shared_ptr<TurnVoice> voice(VoiceMode mode) {
    return std::make_shared<TurnVoice>(mode, runtime, driver, tasks.starter());
  }
  StreamEnd only_end() {
    tasks.join();
    auto held = driver->lock();
    EXPECT_EQ(driver->ends.size(), 1u);
    return driver->ends.empty() ? StreamEnd{} : driver->ends.front();
  }

  ::vorma::testing::LogCapture logs;
  std::shared_ptr<FakeSynthesizer> synthesizer = std::make_shared<FakeSynthesizer>();
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  std::shared_ptr<std::atomic<bool>> hearing = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<VoiceRuntime> runtime = testing::fake_runtime(synthesizer, device, hearing);
  std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
  TaskThreads tasks;
};

TEST_F(TurnVoiceTest, PiecesAreSaidAsTheChunkerCutsThemAndTheEndJoinsWhatWasSaid) {
  auto turn = voice(VoiceMode::Stream);
  EXPECT_TRUE(turn->spoken_piece("It is one. It").turn_changed); // the stream opens
  EXPECT_FALSE(turn->spoken_piece(" is two.").turn_changed);
  EXPECT_TRUE(turn->spoken_closed().turn_changed);
  const StreamEnd end = only_end();
  EXPECT_EQ(end.said, "It is one. It is two.");
  EXPECT_TRUE(end.completed);
  EXPECT_FALSE(end.refusal);
  EXPECT_EQ(turn->drain_voice_text(), "It is one. It is two.");
  EXPECT_TRUE(turn->streamed());
  EXPECT_FALSE(turn->streaming());
  auto held = driver->lock();
  ASSERT_EQ(driver->progresses.size(), 4u);
  EXPECT_EQ(driver->progresses[1].voicing, (TurnVoicing{10, 10}));
  EXPECT_EQ(driver->progresses[1].said, "It is one.");
  EXPECT_EQ(driver->progresses[3].voicing, (TurnVoicing{21, 21}));
  EXPECT_EQ(driver->marks,
            (std::vector<TimingMark>{TimingMark::SpokenOpened, TimingMark::DeviceOpen,
                                     TimingMark::FirstSample}));
}

TEST_F(TurnVoiceTest, AnEndOfTextBeforeAnyChunkCouldBeCutStillSaysTheWholeText) {
  auto turn = voice(VoiceMode::Stream);
  turn->spoken_piece("Done");
  turn->spoken_closed();
  EXPECT_EQ(only_end().said, "Done");
  EXPECT_EQ(synthesizer->texts(), (std::vector<std::string>{"Done"}));
}

TEST_F(TurnVoiceTest, PiecesWhileARecordingWouldHearNeverStartAStreamAndTheTurnIsRefused) {
  hearing->store(true);
  auto turn = voice(VoiceMode::Stream);
  turn->spoken_piece("It is one.");
  hearing->store(false);
  turn->spoken_piece(" It is two.");
  turn->spoken_closed();
  tasks.join();
  EXPECT_TRUE(turn->refused());
  EXPECT_FALSE(turn->streamed());
  EXPECT_EQ(device->opened_count(), 0);
  EXPECT_FALSE(turn->stop()); // refused is final
  const std::string refused = fmt::format("agent voice: {}", kHeardByRecogniser);
  int refusals = 0;
  for (const auto& line : logs.lines())
    if (line.message == refused) {
      EXPECT_EQ(line.level, log::Level::Warn);
      ++refusals;
    }
  EXPECT_EQ(refusals, 1);
}

// A restart while the second chunk is said ends that speech; what the
// withdrawn generation said stays, and the task goes on with the new one.
TEST_F(TurnVoiceTest, ARestartWhileSpeakingKeepsTheWithdrawnGenerationsSaidText) {
  auto turn = voice(VoiceMode::Stream);
  std::promise<void> second_playing;
  std::promise<void> restarted;
  auto restarted_future = restarted.get_future().share();
  synthesizer->before_block = [&](const std::string& text, std::size_t block) {
    if (text == "It is two." && block == 1) {
      second_playing.set_value();
      restarted_future.wait();
    }
  };
  turn->spoken_piece("It is one. It is two. It");
  second_playing.get_future().wait();
  turn->spoken_restart();
  turn->spoken_piece("Now it is four.");
  turn->spoken_closed();
  restarted.set_value();
  const StreamEnd end = only_end();
  EXPECT_EQ(end.said, "It is one.\u2026 Now it is four.");
  EXPECT_EQ(synthesizer->texts(),
            (std::vector<std::string>{"It is one.", "It is two.", "Now it is four."}));
  auto held = driver->lock();
  EXPECT_EQ(driver->stales, 1);
}

TEST_F(TurnVoiceTest, AHeldPartIsDueOnceCompleteAndThenSaidWhole) {
  auto turn = voice(VoiceMode::Hold);
  EXPECT_FALSE(turn->spoken_piece("It is one. ").turn_changed);
  turn->spoken_piece("It is two.");
  EXPECT_FALSE(turn->streamed());
  EXPECT_TRUE(turn->has_voiceable_text());
  EXPECT_TRUE(turn->spoken_closed().voice_due);
  EXPECT_TRUE(turn->voice_held_text(/*release=*/true));
  EXPECT_FALSE(turn->voice_held_text(true)); // nothing held any more
  EXPECT_EQ(only_end().said, "It is one. It is two.");
  auto held = driver->lock();
  EXPECT_EQ(driver->marks.front(), TimingMark::Released);
}

TEST_F(TurnVoiceTest, StoppingTellsWhetherThereWasSomethingToStopAndNeverStopsTwice) {
  auto held = voice(VoiceMode::Hold);
  EXPECT_FALSE(held->stop()); // nothing held yet
  EXPECT_FALSE(held->stop()); // already stopped
  auto holding = voice(VoiceMode::Hold);
  holding->spoken_piece("It is one.");
  EXPECT_TRUE(holding->stop()); // its held part could have been voiced
  EXPECT_FALSE(holding->has_voiceable_text());
  EXPECT_FALSE(holding->spoken_closed().voice_due);
  EXPECT_FALSE(voice(VoiceMode::Off)->stop());

  // A stream that is stopped ends with what it said, not completed.
  auto streaming = voice(VoiceMode::Stream);
  std::promise<void> playing;
  std::promise<void> stopped;
  auto stopped_future = stopped.get_future().share();
  synthesizer->before_block = [&](const std::string& text, std::size_t block) {
    if (text == "It is two." && block == 0) {
      playing.set_value();
      stopped_future.wait();
    }
  };
  streaming->spoken_piece("It is one. It is two. It is three.");
  playing.get_future().wait();
  EXPECT_TRUE(streaming->stop());
  stopped.set_value();
  const StreamEnd end = only_end();
  EXPECT_EQ(end.said, "It is one.\u2026");
  EXPECT_FALSE(end.completed);
}

// At shutdown the starter refuses the stream: it ends at once having said
// nothing, so whoever waits for the voice goes on. A held part is taken under
// the caller's lock (here the driver's, which the end takes) and started
// once the caller has let go.
TEST_F(TurnVoiceTest, AStreamTheStarterRefusesEndsAtOnceHavingSaidNothing) {
  for (const VoiceMode mode : {VoiceMode::Stream, VoiceMode::Hold}) {
    SCOPED_TRACE(mode == VoiceMode::Stream ? "streamed" : "held");
    auto turn = std::make_shared<TurnVoice>(mode, runtime, driver,
                                            [](std::function<void()>) { return false; });
    if (mode == VoiceMode::Stream) {
      EXPECT_TRUE(turn->spoken_piece("It is one.").turn_changed);
    } else {
      turn->spoken_piece("It is one.");
      ASSERT_TRUE(turn->spoken_closed().voice_due);
      TurnVoice::PendingStream stream;
      {
        auto held = driver->lock();
        stream = turn->take_held_text(/*release=*/false);
      }
      ASSERT_TRUE(stream);
      std::move(stream).start();
    }
    turn->wait_quiet();
    EXPECT_TRUE(turn->streamed());
    EXPECT_FALSE(turn->streaming());
    EXPECT_FALSE(turn->preparing());
    EXPECT_EQ(turn->standing().shape, StreamStanding::Shape::Finished);
    EXPECT_FALSE(turn->spoken_closed().voice_due);
    const StreamEnd end = only_end();
    EXPECT_EQ(end.said, std::nullopt);
    EXPECT_FALSE(end.completed);
    EXPECT_EQ(synthesizer->texts(), std::vector<std::string>{});
    EXPECT_EQ(device->opened_count(), 0);
    auto held = driver->lock();
    driver->ends.clear();
  }
}

} // namespace
} // namespace vorma::app::agent_window
