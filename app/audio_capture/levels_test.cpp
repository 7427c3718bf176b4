/*
 * Tests the level arithmetic directly and the publishing task against a hand-driven clock, so no
 * test sleeps or depends on real time. The fake timer queues callbacks, and a test runs them one
 * at a time, choosing how late each is. Since a tick schedules its successor, the queue's length
 * and its front delay show whether the chain goes on and when it is next due.
 */
#include "app/audio_capture/levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<float> constant(std::size_t n, float value) { return std::vector<float>(n, value); }

// The sign flips every 8 samples, so the mean is about zero while every square is amplitude
// squared. The RMS is therefore the amplitude, which a plain average would miss.
std::vector<float> square(std::size_t n, float amplitude) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i)
    out[i] = (i / 8) % 2 ? amplitude : -amplitude;
  return out;
}

TEST(AudioLevels, LevelIsTheRmsOfTheNewestSamples) {
  struct Case {
    const char* name;
    std::vector<std::vector<float>> frames; // pushed in order
    float level;
  };
  // Worked values: 160 samples each of 0.3 and 0.4 give the root of 0.125, about 0.354. The burst
  // is gone after 3 × 160 + 48 = 528 zeros, and after 264 zeros half of the ones remain, giving
  // the root of 0.5.
  const std::vector<Case> cases = {
      {"nothing seen", {}, 0.0f},
      {"silence", {constant(160, 0.0f), constant(160, 0.0f)}, 0.0f},
      {"first frame is not diluted by empty slots", {constant(160, 0.5f)}, 0.5f},
      {"full-scale square wave",
       {square(160, 1.0f), square(160, 1.0f), square(160, 1.0f), square(160, 1.0f)},
       1.0f},
      {"two frames of different levels",
       {constant(160, 0.3f), constant(160, 0.4f)},
       std::sqrt((0.09f + 0.16f) / 2)},
      {"a loud burst decays out of the window",
       {constant(528, 1.0f), constant(160, 0.0f), constant(160, 0.0f), constant(160, 0.0f),
        constant(48, 0.0f)},
       0.0f},
      {"half the window after a burst",
       {constant(528, 1.0f), constant(264, 0.0f)},
       std::sqrt(0.5f)},
      {"a frame longer than the window keeps its newest samples",
       {[] {
         // The first 472 samples stay at 1 and the last 528 become 0.25, so any older sample left
         // in the window would raise the level.
         auto f = constant(1000, 1.0f);
         std::fill(f.end() - 528, f.end(), 0.25f);
         return f;
       }()},
       0.25f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LevelWindow w;
    for (const auto& f : c.frames)
      push_level_window(w, f);
    EXPECT_NEAR(level_of(w), c.level, 1e-6);
  }
}

TEST(AudioLevels, SeenCountSaturates) {
  LevelWindow w;
  w.seen = std::numeric_limits<std::uint64_t>::max() - 10;
  push_level_window(w, constant(160, 0.1f));
  EXPECT_EQ(w.seen, std::numeric_limits<std::uint64_t>::max());
  // The write position moves on by the whole frame even though the count has stopped.
  EXPECT_EQ(w.next, 160u);
}

// 0.1f must print as 0.1, and whole values keep their ".0" because they are stored as
// floating-point numbers.
TEST(AudioLevels, PayloadKeepsKeyOrderAndShortNumbers) {
  EXPECT_EQ(audio_levels_payload(0.1f, 0.0f).dump(),
            R"({"type":"audioLevels","micRms":0.1,"systemRms":0.0})");
  EXPECT_EQ(audio_levels_payload(1.0f, 0.25f).dump(),
            R"({"type":"audioLevels","micRms":1.0,"systemRms":0.25})");
}

// A timer whose clock moves only when the test says so; callbacks wait in a
// queue until the test runs them.
struct FakeTimer {
  Clock::time_point now{};
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> scheduled;
  LevelsTimer timer() {
    return {[this] { return now; },
            [this](std::chrono::milliseconds d, std::function<void()> f) {
              scheduled.emplace_back(d, std::move(f));
            }};
  }
  // Runs the oldest callback `late` after its due time.
  std::chrono::milliseconds run_next(std::chrono::milliseconds late = 0ms) {
    // The callback is moved out and removed before it runs, because a tick appends its successor
    // to this same queue.
    auto [delay, f] = std::move(scheduled.front());
    scheduled.pop_front();
    // The clock moves before the call, so the tick sees the time at which it really ran.
    now += delay + late;
    f();
    return delay;
  }
};

struct Sent {
  std::vector<std::string> payloads;
  bool fail = false;
  EngineEventEmitter emitter() {
    return [this](const OrderedJson& p) -> Status {
      payloads.push_back(p.dump());
      if (fail) return vorma::fail("no window to emit to");
      return {};
    };
  }
};

// GoogleTest builds a new fixture for each test, so the queue, the clock and the levels start
// afresh.
class AudioLevelsTaskTest : public ::testing::Test {
protected:
  FakeTimer timer;
  Sent sent;
  std::shared_ptr<AudioLevels> levels = std::make_shared<AudioLevels>();
};

TEST_F(AudioLevelsTaskTest, TicksAtOnceThenEvery67Milliseconds) {
  auto task = start_audio_levels_task(levels, sent.emitter(), timer.timer());
  ASSERT_EQ(timer.scheduled.size(), 1u);
  EXPECT_EQ(timer.run_next(), 0ms); // first tick immediate
  ASSERT_EQ(sent.payloads.size(), 1u);
  EXPECT_EQ(sent.payloads[0], R"({"type":"audioLevels","micRms":0.0,"systemRms":0.0})");

  // No microphone: only the system level moves.
  levels->set_system(0.5f);
  struct Step {
    std::chrono::milliseconds late; // how late the tick ran
    std::chrono::milliseconds next; // the delay it scheduled
  };
  // Due times stay on the 67 ms grid; a tick more than a period late starts a new grid.
  const Step steps[] = {{0ms, 67ms}, {10ms, 57ms}, {0ms, 67ms}, {200ms, 0ms}, {0ms, 67ms}};
  EXPECT_EQ(timer.scheduled.front().first, 67ms);
  // Traced from the first tick at 0: the tick at 67 sets 134; that one runs at 144 and waits 57
  // for 201; the tick at 201 sets 268; that one runs at 468, past 335, so the next is due at once;
  // the tick at 468 sets 535.
  for (const auto& s : steps) {
    timer.run_next(s.late);
    ASSERT_EQ(timer.scheduled.size(), 1u);
    EXPECT_EQ(timer.scheduled.front().first, s.next);
  }
  // One immediate tick and five steps.
  EXPECT_EQ(sent.payloads.size(), 6u);
  EXPECT_EQ(sent.payloads.back(), R"({"type":"audioLevels","micRms":0.0,"systemRms":0.5})");
  EXPECT_TRUE(task.running());
}

TEST_F(AudioLevelsTaskTest, CancelledTaskEmitsNothingMore) {
  auto task = start_audio_levels_task(levels, sent.emitter(), timer.timer());
  timer.run_next();
  task.cancel();
  EXPECT_FALSE(task.running());
  timer.run_next(); // the tick already scheduled does nothing
  EXPECT_EQ(sent.payloads.size(), 1u);
  // The cancelled tick returned before scheduling another, so the chain has ended.
  EXPECT_TRUE(timer.scheduled.empty());
}

TEST_F(AudioLevelsTaskTest, DestroyedTaskStops) {
  { auto task = start_audio_levels_task(levels, sent.emitter(), timer.timer()); }
  // The handle is gone, but the queued callback still keeps the state alive, so running it is
  // valid and finds the cancelled flag set.
  timer.run_next();
  EXPECT_TRUE(sent.payloads.empty());
}

TEST_F(AudioLevelsTaskTest, FailingEmitLogsEachTickAndKeepsRunning) {
  sent.fail = true;
  vorma::testing::LogCapture logs;
  auto task = start_audio_levels_task(levels, sent.emitter(), timer.timer());
  for (int i = 0; i < 3; ++i)
    timer.run_next();
  EXPECT_EQ(sent.payloads.size(), 3u);
  const auto lines = logs.lines();
  ASSERT_EQ(lines.size(), 3u);
  for (const auto& line : lines) {
    EXPECT_EQ(line.level, log::Level::Error);
    EXPECT_EQ(line.message, "Failed to emit audio levels: no window to emit to");
    EXPECT_EQ(line.target, "vorma_app::audio_capture::audio_levels");
  }
  // After three failures one tick is still waiting, so a failed emit doesn't break the chain.
  EXPECT_EQ(timer.scheduled.size(), 1u);
}

} // namespace
} // namespace vorma::app::audio_capture
