#include "app/engine/import/import_feed.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::engine {
namespace {

namespace eng = vorma::engine;

// Blocks of the given sizes; 0 stands for a packet that yields nothing.
class ListedBlocks final : public ImportBlockSource {
public:
  explicit ListedBlocks(std::vector<std::size_t> sizes) : sizes_(sizes.begin(), sizes.end()) {}
  bool finished() const override { return sizes_.empty(); }
  ImportDecoder::Next next_block() override {
    ++reads;
    if (sizes_.empty()) return {ImportDecoder::Step::End, {}};
    const std::size_t n = sizes_.front();
    sizes_.pop_front();
    if (n == 0) return {ImportDecoder::Step::Nothing, {}};
    return {ImportDecoder::Step::Block, std::vector<float>(n, 0.25f)};
  }
  int reads = 0;

private:
  std::deque<std::size_t> sizes_;
};

class RecordingMp3 final : public audio_capture::Mp3Writer {
public:
  void write_mp3_lane(audio_capture::Lane lane, std::span<const float> samples,
                      std::uint64_t frame_time) override {
    writes.push_back({lane, samples.size(), frame_time});
  }
  bool running() const override { return true; }
  std::optional<std::future<void>> request_flush(std::uint64_t target,
                                                 std::chrono::milliseconds) override {
    flushes.push_back(target);
    std::promise<void> done;
    done.set_value();
    return done.get_future();
  }
  void finish() override {}

  struct Write {
    audio_capture::Lane lane;
    std::size_t samples;
    std::uint64_t stamp;
  };
  std::vector<Write> writes;
  std::vector<std::uint64_t> flushes;
};

struct Fed {
  FeedResult result;
  std::vector<std::uint64_t> stamps; // of the audio messages the worker got
};

class ImportFeed : public ::testing::Test {
protected:
  Fed feed(ImportBlockSource& blocks, std::function<bool()> probe = {},
           std::size_t keep_receiver_for = SIZE_MAX) {
    auto [to_worker, worker] = channel::make_bounded<eng::LaneMessage>(4);
    // The worker drains on its own thread, as the inference worker does.
    std::vector<std::uint64_t> stamps;
    std::thread drain([&, rx = std::move(worker)]() mutable {
      while (stamps.size() < keep_receiver_for) {
        auto message = rx.recv();
        if (!message) return;
        stamps.push_back(std::get<eng::AudioBlock>(message->kind).frame_time);
      }
    });
    FeedResult result = feed_import(blocks, FeedTargets{.worker = &to_worker,
                                                        .mp3 = &mp3,
                                                        .capture_start = 1'000,
                                                        .cancel = &cancel,
                                                        .cancelled = std::move(probe)});
    to_worker = {};
    drain.join();
    return {result, stamps};
  }

  std::atomic<bool> cancel{false};
  RecordingMp3 mp3;
};

TEST_F(ImportFeed, EveryBlockReachesTheWorkerAndTheEncoderAsSystemAudioStampedAtItsEnd) {
  ListedBlocks blocks({1600, 0, 800});
  const Fed fed = feed(blocks);
  EXPECT_EQ(fed.result.samples_fed, 2400u);
  EXPECT_FALSE(fed.result.worker_gone);
  // 1600 samples are 0.1 s, one million 100 ns ticks.
  EXPECT_EQ(fed.stamps, (std::vector<std::uint64_t>{1'000 + 1'000'000, 1'000 + 1'500'000}));
  ASSERT_EQ(mp3.writes.size(), 2u);
  for (const auto& write : mp3.writes)
    EXPECT_EQ(write.lane, audio_capture::Lane::System);
  EXPECT_EQ(mp3.writes[1].stamp, fed.stamps[1]);
}

TEST_F(ImportFeed, TheEncoderIsCaughtUpEveryFourSecondsOfAudio) {
  ListedBlocks blocks(std::vector<std::size_t>(10, 16000)); // ten seconds
  (void)feed(blocks);
  EXPECT_EQ(mp3.flushes, (std::vector<std::uint64_t>{64000, 128000}));
}

TEST_F(ImportFeed, ACancellationStopsTheFeedAtTheNextBlock) {
  ListedBlocks blocks(std::vector<std::size_t>(10, 160));
  int asked = 0;
  const Fed fed = feed(blocks, [&] { return ++asked == 3; });
  EXPECT_TRUE(cancel.load());
  EXPECT_EQ(fed.result.samples_fed, 480u);
  EXPECT_EQ(blocks.reads, 3);
}

TEST_F(ImportFeed, ASetFlagFeedsNothing) {
  cancel = true;
  ListedBlocks blocks({160, 160});
  EXPECT_EQ(feed(blocks).result.samples_fed, 0u);
  EXPECT_EQ(blocks.reads, 0);
}

TEST_F(ImportFeed, AWorkerThatGoesAwayStopsTheFeed) {
  vorma::testing::LogCapture logs;
  ListedBlocks blocks(std::vector<std::size_t>(50, 160));
  const Fed fed = feed(blocks, {}, /*keep_receiver_for=*/2);
  EXPECT_TRUE(fed.result.worker_gone);
  EXPECT_LT(blocks.reads, 50);
  EXPECT_TRUE(logs.contains("import: worker exited mid-feed, audio dropped"));
}

} // namespace
} // namespace vorma::app::engine
