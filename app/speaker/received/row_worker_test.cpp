/*
 * Tests the queue alone first, then the worker loop on a real thread over the fixture's database
 * and state. The fixture starts the worker on request, queues ids through the application's own
 * queue and learns that a batch is finished by polling the captured log. Results are then read
 * from the stored candidates and from the announced invalidations. Waits have a deadline, so a
 * worker that never answers mostly shows up as a failed check.
 */
#include "app/speaker/received/row_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/database/pool.h"
#include "app/speaker/received/received.h"
#include "app/speaker/testing/learn_fixture.h"
#include "vorma-core/testing/log_capture.h"

namespace vorma::app::speaker {
namespace {

using namespace std::chrono_literals;
using testing::learn::LearnTest;
using testing::learn::near;
using testing::learn::voice;
using IdSet = std::set<std::string>;
using Ids = std::vector<std::string>;

TEST(RowMaybesQueue, AMeetingQueuedTwiceIsTakenOnce) {
  RowMaybesQueue queue;
  enqueue_row_maybes(queue, Ids{"m1", "m2"});
  // Overlaps the first call and reverses its order; the union is still three ids.
  enqueue_row_maybes(queue, Ids{"m2", "m1", "m3"});
  EXPECT_EQ(queue.wait_and_take(), (IdSet{"m1", "m2", "m3"}));
  // Queuing m1 again shows that a take does not block later requests for the same meeting, and
  // that m2 and m3 did not linger.
  enqueue_row_maybes(queue, Ids{"m1"});
  EXPECT_EQ(queue.wait_and_take(), IdSet{"m1"}) << "the queue was left empty";
}

TEST(RowMaybesQueue, QueuingWakesTheWaitingWorker) {
  RowMaybesQueue queue;
  auto taken = std::async(std::launch::async, [&] { return queue.wait_and_take(); });
  // The timeout is the expected result: the call must still be blocked while the queue is empty.
  EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout) << "nothing queued yet";
  enqueue_row_maybes(queue, Ids{"m1"});
  ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(taken.get(), IdSet{"m1"});
  EXPECT_FALSE(queue.stopped());
}

TEST(RowMaybesQueue, StoppingWakesTheWorkerForGood) {
  RowMaybesQueue queue;
  auto taken = std::async(std::launch::async, [&] { return queue.wait_and_take(); });
  // May run before or after the other thread begins to wait; the wait's predicate handles both
  // orders.
  queue.stop();
  ASSERT_EQ(taken.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(taken.get().empty());
  EXPECT_TRUE(queue.stopped());
  EXPECT_TRUE(queue.wait_and_take().empty()) << "no wait after the stop";
}

class RowWorker : public LearnTest {
protected:
  void TearDown() override {
    // The worker uses the fixture's state, so it has to be joined before the base class tears that
    // down.
    stop();
    LearnTest::TearDown();
  }
  void start() {
    worker_ = std::thread([this] { row_maybes_worker(app_); });
  }
  void stop() {
    state_->row_maybes->stop();
    // The joinable check makes this fine for tests that never started a worker and for a second
    // call.
    if (worker_.joinable()) worker_.join();
  }
  // Queues the meetings and waits for the worker's batch line.
  // The batch's log line; a batch that changed something announces it just
  // after logging, so that announcement is waited for too.
  std::string run_batch(const Ids& meeting_ids) {
    // Both counts are taken before queuing, so lines and announcements from earlier batches are
    // not mistaken for this one's.
    const auto before = batch_lines().size();
    const auto announced = invalidated().size();
    enqueue_row_maybes(*state_->row_maybes, meeting_ids);
    for (auto until = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(5ms)) {
      auto lines = batch_lines();
      if (lines.size() <= before) continue;
      if (lines.back().ends_with(" changed=true") && invalidated().size() == announced) continue;
      return lines.back();
    }
    ADD_FAILURE() << "no batch line";
    return "";
  }
  std::vector<std::string> batch_lines() const {
    std::vector<std::string> out;
    for (const auto& line : logs_.lines())
      if (line.message.starts_with("speaker: row_maybes_batch ")) out.push_back(line.message);
    return out;
  }
  Ids pending(std::string_view meeting_id) {
    // The lock is held while the ids are copied out, since the worker writes the same data from
    // its thread.
    auto data = state_->received_candidates->lock();
    auto it = data->pending.find(meeting_id);
    return it == data->pending.end() ? Ids{} : candidate_ids(it->second);
  }
  // A phone recording with three lines in Ann's voice.
  void received_meeting(const std::string& id, std::string_view extra = "recordedOn = 'phone'",
                        std::optional<double> started_at = std::nullopt) {
    meeting(id, extra, started_at);
    // The lines run 0 to 8, 10 to 18 and 20 to 28 seconds, with ids such as phone1-l0.
    for (int i = 0; i < 3; ++i)
      line({.id = fmt::format("{}-l{}", id, i),
            .meeting = id,
            .start = 10.0 * i,
            .end = 10.0 * i + 8,
            .embedding = near(0, 0.2f)});
  }
  // Gives Ann a stored voice reference and one line in another meeting, so that received lines
  // near that voice have someone to match.
  void ann_with_voice() {
    speaker("ann", "Ann");
    voice_ref("ann", 0, voice(0));
    meeting("library");
    line({.id = "old", .meeting = "library", .speaker = "ann"});
  }

  vorma::testing::LogCapture logs_;
  std::thread worker_;
};

TEST_F(RowWorker, OutsideSuggestionsABatchOnlyLogs) {
  ann_with_voice();
  received_meeting("phone1");
  for (auto mode :
       {settings::KnownSpeakerSuggestions::AutoAdd, settings::KnownSpeakerSuggestions::Off}) {
    use_setting(mode);
    // Started once, after the first setting is in place. The second pass reuses the running
    // worker, which shows that the mode is read for each batch.
    if (!worker_.joinable()) start();
    EXPECT_TRUE(run_batch({"phone1"}).ends_with(" changed=false"));
  }
  EXPECT_TRUE(shell_.emitted().empty());
  EXPECT_EQ(pending("phone1"), Ids{});
}

TEST_F(RowWorker, StoresTheCandidatesOfRecentReceivedMeetings) {
  ann_with_voice();
  received_meeting("phone1");
  received_meeting("copy1", "");
  copied("copy1");
  // Fifteen days back, one day beyond the 14-day window.
  received_meeting("old-phone", "recordedOn = 'phone'", now_seconds() - 15 * 86400.0);
  // Neither a phone recording nor marked as copied, so it does not count as received.
  received_meeting("mine", "");
  start();

  // Five ids go in but mine is repeated, so the log reports four meetings. Only phone1 and copy1
  // pass the filter.
  const auto line = run_batch({"phone1", "copy1", "old-phone", "mine", "mine"});
  EXPECT_TRUE(line.starts_with("speaker: row_maybes_batch meetings=4 ms=")) << line;
  EXPECT_TRUE(line.ends_with(" changed=true")) << line;
  EXPECT_EQ(invalidated(), Ids{"rowMaybes"});
  EXPECT_EQ(pending("phone1"), Ids{"ann"});
  EXPECT_EQ(pending("copy1"), Ids{"ann"});
  EXPECT_EQ(pending("old-phone"), Ids{}) << "older than 14 days";
  EXPECT_EQ(pending("mine"), Ids{}) << "recorded here";
  {
    auto data = state_->received_candidates->lock();
    ASSERT_TRUE(data->pending.contains("phone1"));
    const RosterEntry& entry = data->pending.at("phone1").front();
    EXPECT_EQ(entry.kind, RosterKind::Maybe);
    EXPECT_EQ(entry.label, "Ann");
    ASSERT_TRUE(entry.evidence);
    // One for each of the three lines that received_meeting wrote.
    EXPECT_EQ(entry.evidence->line_ids.size(), 3u);
  }

  // Nothing new: no second announcement.
  EXPECT_TRUE(run_batch({"phone1"}).ends_with(" changed=false"));
  // Still the one announcement from the first batch, as the recomputed list equals the stored one.
  EXPECT_EQ(invalidated().size(), 1u);
}

TEST_F(RowWorker, TheAttributionPassHandsItsMeetingsToTheWorker) {
  ann_with_voice();
  received_meeting("copy1", "");
  copied("copy1");
  start();
  // Counted before the pass, because the worker may log its batch before the pass returns.
  const auto before = batch_lines().size();

  attribute_received_meetings(app_);

  for (auto until = std::chrono::steady_clock::now() + 10s;
       batch_lines().size() == before && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_GT(batch_lines().size(), before);
  EXPECT_TRUE(batch_lines().back().ends_with(" changed=true"));
  EXPECT_EQ(rows("SELECT attributionDue FROM meeting_copied"), "0");
  EXPECT_EQ(pending("copy1"), Ids{"ann"}) << "Ann is no participant: a likely person";
  EXPECT_EQ(invalidated().back(), "rowMaybes");
}

TEST_F(RowWorker, WithoutTheStateTheWorkerEndsAtOnce) {
  shell::testing::FakeShell shell;
  Runtime runtime(1, 1);
  AppHandle bare(shell, runtime);
  // Called on the test's own thread: if the early return were missing, the test would not get past
  // this line.
  row_maybes_worker(bare);
  runtime.shutdown();
}

TEST_F(RowWorker, TheRecentReceivedMeetingsAreQueued) {
  received_meeting("phone1");
  received_meeting("copy1", "");
  copied("copy1");
  received_meeting("old-phone", "recordedOn = 'phone'", now_seconds() - 15 * 86400.0);
  received_meeting("mine", "");
  // A queue of its own, with no worker on it, so the ids can be inspected.
  RowMaybesQueue queue;
  {
    auto reader = pool().checkout_reader();
    ASSERT_TRUE(reader);
    enqueue_recent_received(reader->connection(), queue);
  }
  // Stopped before the take, so an empty queue would fail the check below and not hang. Ids
  // already queued are still returned.
  queue.stop();
  EXPECT_EQ(queue.wait_and_take(), (IdSet{"copy1", "phone1"}));
}

} // namespace
} // namespace vorma::app::speaker
