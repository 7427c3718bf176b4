#include "app/engine/persistence/unclaimed_lines_notice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "platform/shell/testing/fake_shell.h"

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;
using Clock = UnclaimedLinesNoticeState::Clock;

// The throttle on a clock the test sets. A trailing notice records its delay
// and waits until the test lets it finish, at the time the test names.
class UnclaimedNotice : public ::testing::Test {
protected:
  UnclaimedNotice() {
    state->clock = [this] {
      std::lock_guard hold(mutex);
      return now;
    };
    state->sleep = [this](std::chrono::nanoseconds delay) {
      std::unique_lock hold(mutex);
      delays.push_back(delay);
      ++waiting;
      changed.notify_all();
      changed.wait(hold, [&] { return released; });
      released = false;
      --waiting;
    };
  }
  ~UnclaimedNotice() override { EXPECT_FALSE(pending()) << "a trailing notice was left waiting"; }

  // A qualifying line `at` after the start.
  void line_at(std::chrono::milliseconds at) {
    set_time(at);
    note_unclaimed_lines(app, state);
  }
  void set_time(std::chrono::milliseconds at) {
    std::lock_guard hold(mutex);
    now = Clock::time_point{} + 1h + at;
  }
  // Lets the waiting trailing notice go out at `at` and waits until it did.
  void finish_trailing_at(std::chrono::milliseconds at) {
    const auto sent = notices();
    {
      std::unique_lock hold(mutex);
      changed.wait_for(hold, 5s, [&] { return waiting > 0; });
      now = Clock::time_point{} + 1h + at;
      released = true;
      changed.notify_all();
    }
    for (int i = 0; i < 1000 && (notices() == sent || pending()); ++i)
      std::this_thread::sleep_for(5ms);
  }
  std::vector<std::chrono::nanoseconds> take_delays() {
    std::unique_lock hold(mutex);
    changed.wait_for(hold, 200ms, [&] { return !delays.empty(); });
    return std::exchange(delays, {});
  }
  std::size_t notices() const {
    std::size_t n = 0;
    for (const auto& e : shell.emitted()) {
      EXPECT_EQ(e.event, "db:invalidated");
      EXPECT_EQ(e.payload.dump(), R"({"domains":["unclaimedLines"]})");
      ++n;
    }
    return n;
  }
  bool pending() {
    std::lock_guard hold(state->mutex);
    return state->notice_pending;
  }
  std::optional<Clock::time_point> stamp() {
    std::lock_guard hold(state->mutex);
    return state->last_notice_at;
  }
  static Clock::time_point at(std::chrono::milliseconds t) { return Clock::time_point{} + 1h + t; }

  shell::testing::FakeShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  std::shared_ptr<UnclaimedLinesNoticeState> state = std::make_shared<UnclaimedLinesNoticeState>();
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point now{};
  std::vector<std::chrono::nanoseconds> delays;
  bool released = false;
  int waiting = 0; // trailing notices inside their sleep
};

TEST_F(UnclaimedNotice, TheFirstLineNotifiesAtOnceWithoutAThread) {
  line_at(0ms);
  EXPECT_EQ(notices(), 1u);
  EXPECT_FALSE(pending());
  EXPECT_EQ(stamp(), at(0ms));
}

TEST_F(UnclaimedNotice, ABurstFoldsIntoOneTrailingNoticeAtTheWindowsEnd) {
  line_at(0ms);
  line_at(1s);
  EXPECT_EQ(take_delays(), std::vector<std::chrono::nanoseconds>{9s});
  line_at(2s);
  line_at(3s);
  EXPECT_TRUE(take_delays().empty()); // one trailing notice at a time
  EXPECT_EQ(notices(), 1u);
  EXPECT_EQ(stamp(), at(0ms)); // scheduling does not move the window

  finish_trailing_at(10s);
  EXPECT_EQ(notices(), 2u);
  EXPECT_EQ(stamp(), at(10s));

  line_at(12s); // the window now starts at the trailing notice
  EXPECT_EQ(take_delays(), std::vector<std::chrono::nanoseconds>{8s});
  finish_trailing_at(20s);
  EXPECT_EQ(notices(), 3u);
  EXPECT_EQ(stamp(), at(20s));
}

TEST_F(UnclaimedNotice, DelaysAtTheWindowsEdges) {
  struct Case {
    std::chrono::milliseconds after;
    std::optional<std::chrono::nanoseconds> delay; // none: at once
  };
  const std::vector<Case> cases = {
      {10000ms, std::nullopt}, // exactly ten seconds later
      {9500ms, 500ms},
      {-1000ms, 10s}, // a clock that reads earlier waits the whole window
  };
  std::chrono::milliseconds base = 0ms;
  for (const auto& c : cases) {
    line_at(base);
    const auto sent = notices();
    line_at(base + c.after);
    if (!c.delay) {
      EXPECT_EQ(notices(), sent + 1) << c.after.count();
      EXPECT_TRUE(take_delays().empty()) << c.after.count();
      EXPECT_EQ(stamp(), at(base + c.after));
    } else {
      EXPECT_EQ(take_delays(), std::vector<std::chrono::nanoseconds>{*c.delay}) << c.after.count();
      finish_trailing_at(base + 20s);
    }
    base += 60s;
  }
}

TEST_F(UnclaimedNotice, ALineAfterTheWindowClosedNotifiesBesideTheWaitingThread) {
  line_at(0ms);
  line_at(4s);
  EXPECT_EQ(take_delays(), std::vector<std::chrono::nanoseconds>{6s});
  line_at(11s); // the trailing thread has not woken yet
  EXPECT_EQ(notices(), 2u);
  finish_trailing_at(11500ms);
  EXPECT_EQ(notices(), 3u);
}

} // namespace
} // namespace vorma::app::engine
