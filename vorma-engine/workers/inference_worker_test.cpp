#include "vorma-engine/workers/inference_worker.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/lane/testing/lane_fixture.h"
#include "vorma-engine/lane/testing/recording_host.h"
#include "vorma-engine/workers/commit_worker.h"
#include "vorma-engine/workers/testing/worker_fixture.h"

namespace vorma::engine {
namespace {

using namespace std::chrono_literals;
using testing::tone;

constexpr std::size_t kChunk = kVadChunkSamples;

std::vector<float> silence(std::size_t samples) { return std::vector<float>(samples, 0.0f); }

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A lane worker over the fixture pipeline whose commit queue the test reads
// itself, standing in for the commit worker.
class InferenceWorkerTest : public testing::FixturePipelineTest {
protected:
  void spawn(Lane lane = 0, InferenceWorkerOptions options = {}) {
    auto [tx, rx] = channel::make_bounded<QueuedCommit>(kCommitChannelCapacity);
    commit_tx_ = tx;
    commit_rx_ = std::move(rx);
    auto worker = spawn_inference_worker(std::move(*pipeline_), lane, host_, metrics_,
                                         std::move(tx), std::move(options));
    ASSERT_TRUE(worker) << worker.error().message;
    worker_ = std::move(*worker);
  }
  void send(LaneMessageKind kind) {
    ASSERT_TRUE(worker_.sender.send(LaneMessage{std::move(kind), {}}));
  }
  // The lane's audio in capture frames of 160 samples, each stamped (100 ns
  // units) with the end of its 10 ms from `first_frame_time` on.
  void feed(const std::vector<float>& samples, std::uint64_t first_frame_time = 0) {
    for (std::size_t at = 0; at < samples.size(); at += 160) {
      const auto end = std::min(samples.size(), at + 160);
      const std::uint64_t stamp = first_frame_time + (at + 160) / 160 * 100000;
      send(AudioBlock{std::vector<float>(samples.begin() + at, samples.begin() + end), stamp});
    }
  }
  // Sends the stop; returns its acknowledgement channel.
  channel::Receiver<Ack> stop() {
    auto [done, acks] = channel::make_bounded<Ack>(2);
    send(lane_msg::SessionStopped{std::move(done)});
    return std::move(acks);
  }
  // Takes commit messages up to the flush, acknowledges it and returns the
  // finished utterances before it.
  std::vector<FinishedUtterance> answer_flush() {
    std::vector<FinishedUtterance> finished;
    while (auto item = commit_rx_.recv()) {
      if (auto* u = std::get_if<FinishedUtterance>(&item->message)) {
        finished.push_back(std::move(*u));
      } else if (auto* flush = std::get_if<commit_msg::Flush>(&item->message)) {
        flush->done.send(Ack{});
        break;
      }
    }
    return finished;
  }
  // Stops the session as the commit worker would see it.
  std::vector<FinishedUtterance> stop_and_answer() {
    auto acks = stop();
    auto finished = answer_flush();
    EXPECT_TRUE(acks.recv().has_value());
    return finished;
  }

  std::shared_ptr<testing::RecordingHost> host_ = std::make_shared<testing::RecordingHost>();
  std::shared_ptr<metrics::SessionMetrics> metrics_ = std::make_shared<metrics::SessionMetrics>();
  channel::Sender<QueuedCommit> commit_tx_;
  channel::Receiver<QueuedCommit> commit_rx_;
  InferenceWorker worker_;
  vorma::testing::LogCapture logs_;
};

TEST_F(InferenceWorkerTest, AStopIsAcknowledgedOnlyAfterTheCommitWorkersAcknowledgement) {
  spawn();
  send(lane_msg::SessionStarted{});
  feed(silence(2 * kChunk));
  auto acks = stop();
  auto item = commit_rx_.recv();
  ASSERT_TRUE(item);
  auto* flush = std::get_if<commit_msg::Flush>(&item->message);
  ASSERT_NE(flush, nullptr) << "no speech: nothing but the flush";
  // The worker waits for the commit worker: nothing has been acknowledged yet.
  EXPECT_FALSE(acks.try_recv());
  flush->done.send(Ack{});
  EXPECT_TRUE(acks.recv());
  EXPECT_EQ(host_->delivered_now().size(), 0u);
}

TEST_F(InferenceWorkerTest, AStopEndsTheOpenUtteranceWhereTheSpeechEnded) {
  struct Case {
    const char* name;
    std::vector<float> audio;
    std::size_t samples;  // of the last segment
    std::uint64_t end_ms; // of the last segment
  };
  const Case cases[] = {
      // Two whole chunks of speech and 3000 samples still in the accumulator.
      {"mid-utterance", tone(300, 2 * kChunk + 3000), 2 * kChunk + 3000,
       (2 * kChunk + 3000) * 1000 / 16000},
      // Three chunks of speech, then two silent chunks of an unfinished hangover.
      {"in the hangover", concat({tone(300, 3 * kChunk), silence(2 * kChunk)}), 5 * kChunk,
       3 * kChunk * 1000 / 16000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    host_ = std::make_shared<testing::RecordingHost>();
    spawn();
    send(lane_msg::SessionStarted{}); // no anchor: audio time is the capture time
    feed(c.audio);
    auto finished = stop_and_answer();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].samples.size(), c.samples);
    EXPECT_EQ(finished[0].start_ms, 0u);
    EXPECT_EQ(finished[0].end_ms, c.end_ms);
    // The segment carries the id of the live line it ends.
    auto delivered = host_->delivered_now();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(finished[0].id, delivered.front().id);
    EXPECT_EQ(delivered.back().state, UtteranceState::Pending);
    EXPECT_EQ(delivered.back().end_time, static_cast<double>(c.end_ms) / 1000.0);
  }
}

TEST_F(InferenceWorkerTest, OnlyASessionAnchorMovesTimesOntoTheCaptureClock) {
  struct Case {
    std::optional<std::uint64_t> anchor;
    std::uint64_t start_ms;
  };
  // Capture began 5 s after the anchor.
  const std::uint64_t anchor = 7'000'000'000;
  for (const Case c : {Case{std::nullopt, 0}, Case{anchor, 5000}}) {
    SCOPED_TRACE(c.start_ms);
    SetUp();
    spawn();
    send(lane_msg::SessionStarted{c.anchor});
    feed(tone(300, kChunk + 3000), anchor + 50'000'000);
    auto finished = stop_and_answer();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].start_ms, c.start_ms);
    EXPECT_EQ(finished[0].end_ms, c.start_ms + (kChunk + 3000) * 1000 / 16000);
  }
}

TEST_F(InferenceWorkerTest, ControlMessagesSetThePipelineAndLogAsTheyShould) {
  struct Case {
    float floor;
    bool logged;
  };
  spawn(1);
  send(lane_msg::SetTentativeHints{true});
  send(lane_msg::SetVocabulary{{{.text = "Zanzibar"}}});
  for (const Case c : {Case{0.0f, false}, Case{0.002f, true}}) {
    SCOPED_TRACE(c.floor);
    logs_.clear();
    send(lane_msg::SetVadFloor{c.floor});
    stop_and_answer();
    EXPECT_EQ(logs_.contains("InProcessEngine: System pipeline VAD RMS floor"), c.logged);
    if (c.logged) {
      EXPECT_TRUE(logs_.contains("InProcessEngine: System pipeline VAD RMS floor 0.002"));
    }
  }
  EXPECT_EQ(metrics_->latency(metrics::Stage::SysWorker).count.load(), 6u); // every message
}

TEST_F(InferenceWorkerTest, ASessionStartClearsLiveDegradeAndDropsTheOpenUtterance) {
  auto degraded = std::make_shared<std::atomic<bool>>(true);
  spawn(0, {.asr_degraded = degraded});
  feed(tone(300, 2 * kChunk + 100));
  send(lane_msg::SessionStarted{});
  logs_.clear();
  auto finished = stop_and_answer();
  EXPECT_TRUE(finished.empty()) << "the reset dropped the open utterance";
  EXPECT_FALSE(degraded->load());
}

TEST_F(InferenceWorkerTest, QueuedMessagesAreHandledAfterTheLastSenderIsGone) {
  spawn();
  for (int i = 0; i < 3; ++i)
    send(lane_msg::SetVocabulary{{}});
  worker_.sender = {};
  EXPECT_TRUE(worker_.thread.join());
  std::size_t handled = 0;
  for (const auto& line : logs_.lines())
    handled += line.message == "InProcessEngine: Microphone pipeline vocabulary set to 0 term(s)";
  EXPECT_EQ(handled, 3u);
  EXPECT_EQ(logs_.lines().back().message,
            "InProcessEngine Microphone worker exiting (channel closed)");
}

class ThrowingHost : public testing::RecordingHost {
public:
  void deliver_utterance(CommittedUtterance) override { throw std::runtime_error("boom"); }
};

TEST_F(InferenceWorkerTest, ACrashingSystemLaneReportsOneFatalWorkerCrash) {
  auto host = std::make_shared<ThrowingHost>();
  host_ = host;
  spawn(1);
  send(lane_msg::SessionStarted{});
  feed(tone(300, kChunk)); // the first live line reaches the host
  auto ended = worker_.thread.join();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "worker panicked: boom");
  auto events = host->events_now();
  ASSERT_EQ(events.size(), 1u);
  const auto* error = std::get_if<EngineError>(&events[0]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message, "inference worker (System) crashed: boom");
  EXPECT_TRUE(error->fatal);
  EXPECT_EQ(error->kind, EngineErrorKind::WorkerCrash);
  EXPECT_TRUE(logs_.contains("InProcessEngine System worker PANIC: boom"));
  // The lane is gone: later sends fail.
  EXPECT_EQ(worker_.sender.offer(LaneMessage{lane_msg::SetTentativeHints{}, {}}),
            channel::Offer::Disconnected);
}

TEST_F(InferenceWorkerTest, AGoneCommitWorkerLosesTheSegmentButTheStopIsAcknowledged) {
  spawn();
  send(lane_msg::SessionStarted{});
  feed(tone(300, kChunk + 500));
  commit_rx_ = {};
  auto acks = stop();
  EXPECT_TRUE(acks.recv());
  EXPECT_TRUE(
      logs_.contains("InProcessEngine Microphone commit worker exited; final segment lost"));
  EXPECT_TRUE(logs_.contains("InProcessEngine Microphone commit worker exited mid-flush; session "
                             "may have lost a final segment"));
}

// A clock the test moves, which tells when the worker has read it while
// handing off a segment (right after the segment's pending line).
class HandoffClock {
public:
  metrics::MonotonicClock clock() {
    return [this] {
      std::lock_guard lock(mutex_);
      if (armed_ && !read_) {
        read_ = true;
        changed_.notify_all();
      }
      return now_;
    };
  }
  void arm() {
    std::lock_guard lock(mutex_);
    armed_ = true;
  }
  void wait_read_then_advance(std::chrono::milliseconds by) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return read_; });
    now_ += by;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point now_{};
  bool armed_ = false;
  bool read_ = false;
};

class PendingSignalHost : public testing::RecordingHost {
public:
  explicit PendingSignalHost(HandoffClock& clock) : clock_(clock) {}
  void deliver_utterance(CommittedUtterance u) override {
    if (u.state == UtteranceState::Pending) clock_.arm();
    RecordingHost::deliver_utterance(std::move(u));
  }

private:
  HandoffClock& clock_;
};

TEST_F(InferenceWorkerTest, AFullCommitQueueMakesTheHandOffWaitAndCountsTheWait) {
  HandoffClock clock;
  host_ = std::make_shared<PendingSignalHost>(clock);
  spawn(0, {.asr_degraded = nullptr, .now = clock.clock()});
  // A slow commit worker: 16 items wait already.
  for (std::size_t i = 0; i < kCommitChannelCapacity; ++i)
    ASSERT_TRUE(commit_tx_.send(QueuedCommit{commit_msg::SetTokenizer{}, {}}));
  send(lane_msg::SessionStarted{});
  feed(tone(300, kChunk + 500));
  auto acks = stop();
  clock.wait_read_then_advance(1500ms);
  EXPECT_EQ(commit_rx_.len(), kCommitChannelCapacity);
  // One place frees: the 17th goes in.
  ASSERT_TRUE(commit_rx_.recv());
  auto finished = answer_flush();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(acks.recv());
  EXPECT_EQ(metrics_->commit_block_ns(0), 1500'000'000u);
}

// Both live lanes, their commit workers and the shared degrade flags: the
// warning is shown once per degraded period, whichever lane engages it, and a
// session start ends the period.
TEST_F(InferenceWorkerTest, DegradeWarnsOncePerPeriodAcrossBothLanes) {
  auto degraded = std::make_shared<std::atomic<bool>>(false);
  auto toast = std::make_shared<std::atomic<bool>>(false);
  auto batch = testing::fixture_batch("tdt");
  ASSERT_TRUE(batch) << batch.error().message;
  auto commit_models = [&] {
    return CommitModels{.batch = inference::clone_model_handles(*batch),
                        .nemotron = std::nullopt,
                        .asr_degraded = degraded,
                        .degrade_toast_shown = toast,
                        .now = testing::stepping_clock(710ms)}; // 0.852 of 1 s per utterance
  };
  auto mic = spawn_commit_worker(commit_models(), 0, host_, metrics_);
  auto sys = spawn_commit_worker(commit_models(), 1, host_, metrics_);
  ASSERT_TRUE(mic && sys);
  std::int64_t queued = 0;
  auto commit = [&](CommitWorker& worker, int count) {
    for (int i = 0; i < count; ++i) {
      FinishedUtterance u;
      u.id = "u";
      u.preview_text = "hi";
      u.samples = testing::hello_world();
      ASSERT_TRUE(worker.sender.send(QueuedCommit{std::move(u), testing::at_ms(queued += 1000)}));
    }
    ASSERT_TRUE(testing::flush_commit(worker.sender));
  };
  auto warnings = [&] {
    std::size_t n = 0;
    for (const auto& e : host_->events_now())
      n += std::holds_alternative<HealthWarning>(e);
    return n;
  };

  commit(*mic, 6);
  EXPECT_TRUE(degraded->load());
  EXPECT_EQ(warnings(), 1u);
  EXPECT_TRUE(logs_.contains("InProcessEngine Microphone: live ASR degraded — surfacing toast"));
  commit(*sys, 2); // degraded: previews, and no second warning
  EXPECT_EQ(host_->delivered_now().back().text, "hi");
  EXPECT_EQ(warnings(), 1u);

  // The next session start (on the microphone lane's worker) ends the period.
  spawn(0, {.asr_degraded = degraded});
  send(lane_msg::SessionStarted{});
  stop_and_answer();
  EXPECT_FALSE(degraded->load());

  commit(*sys, 1); // not degraded: batch text, and the warning is re-armed
  EXPECT_EQ(host_->delivered_now().back().text, "hello, world.");
  EXPECT_FALSE(toast->load());
  commit(*sys, 6);
  EXPECT_TRUE(degraded->load());
  EXPECT_EQ(warnings(), 2u);
  EXPECT_TRUE(logs_.contains("InProcessEngine System: live ASR degraded — surfacing toast"));
}

} // namespace
} // namespace vorma::engine
