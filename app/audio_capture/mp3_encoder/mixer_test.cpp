#include "app/audio_capture/mp3_encoder/mixer.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"

namespace vorma::app::audio_capture::mp3_encoder {
namespace {

constexpr std::uint64_t kStart = 5'000'000'000; // an arbitrary session start stamp
constexpr std::uint64_t kTicksPerSample = 625;  // 100 ns ticks per 16 kHz sample

// The stamp at which a block ending at `end_sample` is complete.
std::uint64_t stamp_at(std::uint64_t end_sample) { return kStart + end_sample * kTicksPerSample; }

// Records every piece the mixer hands on.
struct RecordingTarget final : MixTarget {
  std::vector<float> mixed, mic, system;
  std::vector<std::size_t> pieces;
  int flushes = 0;
  void encode(std::span<const float> m, std::span<const float> a,
              std::span<const float> b) override {
    EXPECT_EQ(m.size(), a.size());
    EXPECT_EQ(m.size(), b.size());
    mixed.insert(mixed.end(), m.begin(), m.end());
    mic.insert(mic.end(), a.begin(), a.end());
    system.insert(system.end(), b.begin(), b.end());
    pieces.push_back(m.size());
  }
  void flush_sinks() override { ++flushes; }
};

TEST(EncoderTimeline, EndSampleOfAStamp) {
  struct Case {
    std::uint64_t stamp;
    std::uint64_t end;
  } cases[] = {
      {kStart - 1, 0},              // before the session start
      {kStart, 0},                  //
      {kStart + 10'000'000, 16000}, // one second
      {kStart + 5'000, 8},          // half a millisecond
      {kStart + 12'345, 19},        // 1234 us = 19.744 samples, truncated
      {kStart + 36'000'000'000ull * 10, 16000ull * 3600 * 10}, // ten hours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp - kStart);
    EXPECT_EQ(end_sample_at(c.stamp, kStart), c.end);
  }
}

TEST(EncoderTimeline, GapsUpToFiftyMillisecondsAreClosed) {
  BlockPlacer placer;
  EXPECT_EQ(placer.place(3000, 160), 3000u); // the first block goes where its stamp says
  EXPECT_EQ(placer.place(3160 + 800, 160), 3160u);
  EXPECT_EQ(placer.place(3000, 160), 3320u); // early stamps never move a block back
  EXPECT_EQ(placer.expected_end(), 3480u);
}

TEST(EncoderTimeline, AGapLastingFiftyBlocksIsKeptAtItsSmallest) {
  BlockPlacer placer;
  ASSERT_EQ(placer.place(0, 160), 0u);
  std::uint64_t expected = 160;
  for (int block = 1; block <= 50; ++block) {
    SCOPED_TRACE(block);
    const std::uint64_t gap = block == 7 ? 900 : 1000 + block; // the smallest gap is 900
    const std::uint64_t start = placer.place(expected + gap, 160);
    EXPECT_EQ(start, block < 50 ? expected : expected + 900);
    expected = start + 160;
  }
  // The run ended: the next gapped block starts a new run at the expected end.
  EXPECT_EQ(placer.place(expected + 900, 160), expected);
}

TEST(EncoderTimeline, ASmallGapEndsAGapRun) {
  BlockPlacer placer;
  placer.place(0, 160);
  std::uint64_t expected = 160;
  for (int block = 1; block <= 49; ++block)
    expected = placer.place(expected + 900, 160) + 160;
  expected = placer.place(expected + 100, 160) + 160; // jitter: the run is over
  for (int block = 1; block <= 49; ++block) {
    const std::uint64_t start = placer.place(expected + 900, 160);
    ASSERT_EQ(start, expected) << "block " << block << " of the new run";
    expected = start + 160;
  }
  EXPECT_EQ(placer.place(expected + 900, 160), expected + 900);
}

TEST(EncoderMixer, SumsBothSourcesAndKeepsEachAlone) {
  RecordingTarget target;
  Mixer mixer(kStart);
  // The microphone's block at samples [100, 104), the system's at [102, 106).
  const std::vector<float> mic{0.1f, 0.2f, 0.3f, 0.4f}, system{1.0f, 2.0f, 3.0f, 4.0f};
  mixer.place(kMicSource, mic, stamp_at(104), target);
  mixer.place(kSystemSource, system, stamp_at(106), target);
  EXPECT_TRUE(target.mixed.empty()); // held for the other source
  mixer.drain(target);

  ASSERT_EQ(target.mixed.size(), 106u);
  EXPECT_EQ(mixer.frontier(), 106u);
  EXPECT_FLOAT_EQ(target.mixed[99], 0.0f);
  EXPECT_FLOAT_EQ(target.mixed[100], 0.1f);
  EXPECT_FLOAT_EQ(target.mixed[102], 0.3f + 1.0f); // no scaling
  EXPECT_FLOAT_EQ(target.mixed[105], 4.0f);
  EXPECT_FLOAT_EQ(target.mic[103], 0.4f);
  EXPECT_FLOAT_EQ(target.mic[104], 0.0f);
  EXPECT_FLOAT_EQ(target.system[101], 0.0f);
  EXPECT_FLOAT_EQ(target.system[102], 1.0f);
  EXPECT_TRUE(mixer.delivered(kMicSource));
  EXPECT_TRUE(mixer.delivered(kSystemSource));
}

TEST(EncoderMixer, EncodesTwoSecondsBehindTheNewestBlockInPiecesOfOneSecond) {
  RecordingTarget target;
  Mixer mixer(kStart);
  const std::vector<float> block(160, 0.25f);
  std::uint64_t end = 0;
  while (end < 3 * kEncodePieceSamples + kEncodeLagSamples + 500) {
    end += 160;
    mixer.place(kMicSource, block, stamp_at(end), target);
    ASSERT_EQ(mixer.frontier(), end > kEncodeLagSamples ? end - kEncodeLagSamples : 0);
  }
  EXPECT_TRUE(std::ranges::all_of(target.pieces, [](std::size_t k) { return k <= 16000; }));
  EXPECT_FALSE(mixer.delivered(kSystemSource));
  EXPECT_EQ(mixer.held(kMicSource), kEncodeLagSamples);
}

TEST(EncoderMixer, AudioBehindTheFrontierIsCutOrDiscarded) {
  struct Case {
    const char* name;
    std::uint64_t start; // the system block's stamp-derived start
    std::size_t n;
    std::uint64_t behind;
    std::size_t kept;
  } cases[] = {
      {"wholly behind", 15000, 160, 160, 0},
      {"ending at the frontier", 15840, 160, 160, 0},
      {"straddling", 15900, 160, 100, 60},
      {"ahead", 16000, 160, 0, 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    Mixer mixer(kStart);
    mixer.place(kMicSource, std::vector<float>(160, 0.0f), stamp_at(48000), target);
    ASSERT_EQ(mixer.frontier(), 16000u);
    std::vector<float> block(c.n);
    for (std::size_t i = 0; i < c.n; ++i)
      block[i] = static_cast<float>(i + 1);
    mixer.place(kSystemSource, block, stamp_at(c.start + c.n), target);
    EXPECT_EQ(mixer.behind_total(), c.behind);
    EXPECT_TRUE(mixer.delivered(kSystemSource)); // counted as delivered all the same
    mixer.drain(target);
    const std::vector<float> system(target.system.begin() + 16000, target.system.end());
    const auto nonzero = std::ranges::count_if(system, [](float x) { return x != 0.0f; });
    EXPECT_EQ(static_cast<std::size_t>(nonzero), c.kept);
    if (c.kept > 0) {
      // The samples that remain keep their place on the timeline.
      const std::size_t first = c.n - c.kept;
      const std::uint64_t at = c.start + first - 16000;
      EXPECT_FLOAT_EQ(system[at], static_cast<float>(first + 1));
    }
  }
}

TEST(EncoderMixer, WarnsEachTimeTheBehindTotalPassesOneSecond) {
  vorma::testing::LogCapture logs;
  RecordingTarget target;
  Mixer mixer(kStart);
  mixer.place(kMicSource, std::vector<float>(160, 0.0f), stamp_at(96000), target);
  ASSERT_EQ(mixer.frontier(), 64000u);
  const std::vector<float> block(6000, 0.5f);
  for (std::uint64_t end = 6000; end <= 36000; end += 6000)
    mixer.place(kSystemSource, block, stamp_at(end), target);
  EXPECT_EQ(mixer.behind_total(), 36000u);
  std::vector<std::string> warnings;
  for (const auto& line : logs.lines())
    if (line.message.find("behind the encode frontier") != std::string::npos)
      warnings.push_back(line.message);
  EXPECT_EQ(warnings,
            (std::vector<std::string>{
                "mp3-encoder: 18000 samples total have arrived behind the encode frontier",
                "mp3-encoder: 36000 samples total have arrived behind the encode frontier"}));
}

TEST(EncoderMixer, AFlushEncodesNoFurtherThanWhatIsHeld) {
  struct Case {
    std::uint64_t target;
    std::uint64_t frontier;
  } cases[] = {
      {1000, 1000},      // within what is held
      {1'000'000, 4000}, // beyond: only the held audio
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RecordingTarget target;
    Mixer mixer(kStart);
    mixer.place(kMicSource, std::vector<float>(4000, 0.5f), stamp_at(4000), target);
    mixer.place(kSystemSource, std::vector<float>(160, 0.5f), stamp_at(2000), target);
    const int before = target.flushes;
    mixer.flush(c.target, target);
    EXPECT_EQ(mixer.frontier(), c.frontier);
    EXPECT_EQ(target.mixed.size(), c.frontier);
    EXPECT_EQ(target.flushes, before + 1);
  }
}

TEST(EncoderMixer, FlushesTheFilesEveryHalfSecondOfNewAudio) {
  RecordingTarget target;
  Mixer mixer(kStart);
  const std::vector<float> block(1600, 0.1f);
  std::vector<std::uint64_t> flushed_at;
  for (std::uint64_t end = 1600; end <= 40'000; end += 1600) {
    const int before = target.flushes;
    mixer.place(kMicSource, block, stamp_at(end), target);
    if (target.flushes != before) flushed_at.push_back(end);
  }
  // From the first block on, while nothing is encoded yet: the tail journals
  // are flushed with the files, so a kill a moment after the capture began
  // still finds its audio.
  EXPECT_EQ(flushed_at, (std::vector<std::uint64_t>{1600, 9600, 17600, 25600, 33600}));

  // A flush request moves the next checkpoint to half a second after the
  // newest audio.
  mixer.place(kMicSource, block, stamp_at(41'600), target);
  mixer.flush(0, target);
  const int before = target.flushes;
  for (std::uint64_t end = 43'200; end < 41'600 + 8000; end += 1600)
    mixer.place(kMicSource, block, stamp_at(end), target);
  EXPECT_EQ(target.flushes, before);
  mixer.place(kMicSource, block, stamp_at(41'600 + 8000), target);
  EXPECT_EQ(target.flushes, before + 1);
}

// What the tail journals keep: each block where it lies, cut at the frontier.
TEST(EncoderMixer, HandsOnEachBlockAsPlacedBeforeItIsEncoded) {
  struct Placed {
    std::uint8_t source;
    std::uint64_t start;
    std::size_t n;
    std::uint64_t frontier;
    bool operator==(const Placed&) const = default;
  };
  struct PlacingTarget final : MixTarget {
    std::vector<Placed> placed_blocks;
    void encode(std::span<const float>, std::span<const float>, std::span<const float>) override {}
    void flush_sinks() override {}
    void placed(std::uint8_t source, std::uint64_t start, std::span<const float> samples,
                std::uint64_t frontier) override {
      placed_blocks.push_back({source, start, samples.size(), frontier});
    }
  } target;
  vorma::testing::LogCapture logs;
  Mixer mixer(kStart);
  mixer.place(kMicSource, std::vector<float>(40'000, 0.1f), stamp_at(40'000), target);
  mixer.place(kSystemSource, std::vector<float>(1000, 0.1f), stamp_at(1000), target);   // behind
  mixer.place(kSystemSource, std::vector<float>(9000, 0.1f), stamp_at(10'000), target); // straddles
  // The first block's own arrival moved the frontier past its start.
  EXPECT_EQ(target.placed_blocks, (std::vector<Placed>{{kMicSource, 8000, 32'000, 8000},
                                                       {kSystemSource, 8000, 2000, 8000}}));
}

} // namespace
} // namespace vorma::app::audio_capture::mp3_encoder
