/*
 * Checks the preview's two halves: the sorted copy readers take of the list, and the version
 * counter they wait on. Versions are compared relative to a starting value, so one signal means
 * exactly one step. The waiting tests run their waiters through std::async and bound the wait on
 * each future.
 */
#include "app/engine/live_preview/live_preview.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace vorma::app::engine {
namespace {

using namespace std::chrono_literals;

// The tests tell lines apart by id and start time; the other fields are filler. A NaN start gives
// a NaN end as well.
LivePreviewLine line(std::string id, double start) {
  LivePreviewLine l;
  l.utterance_id = std::move(id);
  l.source = "microphone";
  l.text = "words";
  l.start_time = start;
  l.end_time = start + 1;
  return l;
}

std::vector<std::string> ids(const std::vector<LivePreviewLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    out.push_back(l.utterance_id);
  return out;
}

TEST(LivePreview, SnapshotIsSortedByStartTimeAndStable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<LivePreviewLine> lines;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"later first", {line("a", 5.0), line("b", 3.0)}, {"b", "a"}},
      {"equal times keep list order",
       {line("a", 2.0), line("b", 1.0), line("c", 2.0), line("d", 1.0)},
       {"b", "d", "a", "c"}},
      // In the total order a NaN sorts after every number, so nothing is lost.
      {"NaN last", {line("n", nan), line("a", 4.0), line("b", -1.0)}, {"b", "a", "n"}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LivePreview preview;
    *preview.lock() = c.lines;
    const auto snapshot = live_preview_snapshot(preview);
    EXPECT_EQ(ids(snapshot), c.order);
    EXPECT_EQ(preview.lock()->size(), c.lines.size()); // the list itself is untouched
  }
  LivePreview preview;
  *preview.lock() = {line("a", 5.0), line("b", 3.0)};
  const auto snapshot = live_preview_snapshot(preview);
  EXPECT_EQ(snapshot[0].start_time, 3.0);
  EXPECT_EQ(snapshot[1].start_time, 5.0);
}

TEST(LivePreview, ClearEmptiesTheListSignalsAndKeepsTheCommittedCount) {
  LivePreview preview;
  *preview.lock() = {line("a", 1.0), line("b", 2.0)};
  preview.committed_lines.store(7);
  // Taken after the direct write to the list, which does not touch the version; the one step
  // counted below comes from the clear.
  const std::uint64_t before = preview.version();
  clear_live_preview(preview);
  EXPECT_TRUE(preview.lock()->empty());
  EXPECT_EQ(preview.version(), before + 1);
  EXPECT_EQ(preview.committed_lines.load(), 7u);
}

TEST(LivePreview, WaitWakesOnAChangeAndTimesOutWithoutOne) {
  LivePreview preview;
  const std::uint64_t seen = preview.version();
  // Nothing changes: the wait ends with the version it was given.
  EXPECT_EQ(preview.wait_changed_since(seen, 10ms), seen);
  // A version already past `seen` answers at once.
  preview.signal_changed();
  // The version is already one past `seen`, so the hour is not waited out.
  EXPECT_EQ(preview.wait_changed_since(seen, 1h), seen + 1);

  // A waiter is woken by a change made on another thread.
  std::promise<void> waiting;
  auto waiter = std::async(std::launch::async, [&] {
    waiting.set_value();
    return preview.wait_changed_since(seen + 1, 1h);
  });
  waiting.get_future().wait();
  // Gives the waiter time to fall asleep, so that the wake-up itself is exercised. If it is late,
  // the version check still answers with the same value, so the result does not depend on this
  // delay.
  std::this_thread::sleep_for(5ms);
  clear_live_preview(preview);
  ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(waiter.get(), seen + 2);
}

TEST(LivePreview, EveryWaiterWakes) {
  LivePreview preview;
  const std::uint64_t seen = preview.version();
  std::vector<std::future<std::uint64_t>> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.push_back(
        std::async(std::launch::async, [&] { return preview.wait_changed_since(seen, 1h); }));
  std::this_thread::sleep_for(5ms);
  // One signal has to release all three waiters, which waking a single thread would not do. Each
  // then reports the same version, one past `seen`.
  preview.signal_changed();
  for (auto& w : waiters) {
    ASSERT_EQ(w.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(w.get(), seen + 1);
  }
}

} // namespace
} // namespace vorma::app::engine
