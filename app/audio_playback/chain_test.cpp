/*
 * Plays sources through a fake output layer and judges them by the samples that come out. Clips
 * are ramps in which a sample's value is its index, so the first value heard tells where playing
 * began. Meeting files have different lengths, so the total heard tells which of them played.
 * Failures are staged by deleting or overwriting a file after the source was built, and the stream
 * error callback is tried separately against captured logs.
 */
#include "app/audio_playback/chain.h"

#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "app/audio/codec.h"
#include "app/audio/testing/audio_fixtures.h"
#include "app/audio_playback/controller.h"
#include "app/audio_playback/testing/playing_output.h"
#include "vorma-core/testing/log_capture.h"
#include "vorma-core/testing/temp_dir.h"

namespace vorma::app::audio_playback {
namespace {

using testing::PlayingOutput;

// Connects a player to one fake stream per test; the meeting tests below build on the same helper.
class Chain : public ::testing::Test {
protected:
  // Plays `source` from `start` to its end; what the player heard.
  std::vector<float> play(const PlaybackSource& source, double start) {
    auto player = sink_->connect_player(1.0f);
    EXPECT_TRUE(open_playback_chain(*player, source, start));
    // Opening a chain leaves the player's paused state alone, so it is resumed here before the
    // layer is pumped.
    player->resume();
    layer_->pump(1'000'000);
    auto heard = layer_->heard();
    // An empty queue shows that the pump reached the end of the source, so the length heard is not
    // cut short by the pump itself.
    EXPECT_EQ(player->queued(), 0u);
    return heard;
  }

  // Must stay declared before sink_, whose initialiser calls through it.
  std::shared_ptr<PlayingOutput> layer_ = std::make_shared<PlayingOutput>();
  std::unique_ptr<DeviceSink> sink_ =
      *layer_->layer()->open_stream("fake-sink", [](const std::string&) {});
};

TEST_F(Chain, SamplesPlayFromTheRoundedStartSample) {
  std::vector<float> ramp(16000);
  std::iota(ramp.begin(), ramp.end(), 0.0f);
  const PlaybackSource clip = samples_source(ramp, 16000);
  struct Case {
    double start;
    std::size_t heard;
    float first;
  };
  // At 16000 Hz, 0.25 s is sample 4000 and leaves 12000. The tiny start gives a product of 0.5,
  // which rounds up to sample 1. The start of 1e300 saturates and is then capped to the clip's
  // size, and 2 s lies past its 1 s, so both give silence without an error.
  for (const Case& c : {Case{0.25, 12000, 4000}, Case{-1, 16000, 0}, Case{0.00003125, 15999, 1},
                        Case{1e300, 0, 0}, Case{2, 0, 0}}) {
    auto heard = play(clip, c.start);
    ASSERT_EQ(heard.size(), c.heard) << c.start;
    if (!heard.empty()) {
      EXPECT_EQ(heard.front(), c.first) << c.start;
    }
  }
}

TEST_F(Chain, RefusesWhatCannotPlay) {
  auto player = sink_->connect_player(1.0f);
  PlaybackSource no_files;
  no_files.audio = std::vector<std::filesystem::path>{};
  PlaybackSource zero_rate = samples_source({1, 2}, 0);
  struct Case {
    const PlaybackSource* source;
    std::string error;
  };
  for (const Case& c : {Case{&no_files, "no segments to play"},
                        Case{&zero_rate, "voice ref has zero sample rate"}}) {
    auto opened = open_playback_chain(*player, *c.source, 0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, c.error);
  }
  // Both refusals come before the append, so the player has nothing queued.
  EXPECT_EQ(player->queued(), 0u);
}

// Four MP3 stretches of 1, 2, 3 and 4 s, joined as a meeting source with gaps
// in meeting time; the time map holds the lengths their metadata gives. What
// was heard tells which stretches played, by its length.
class FileChain : public Chain {
protected:
  void SetUp() override {
    double at = 0;
    for (int i = 0; i < 4; ++i) {
      const auto path = dir_.path() / ("audio_" + std::to_string(i) + ".mp3");
      ASSERT_TRUE(audio::write_mp3_file(path, audio::testing::tone_samples(i + 1.0)));
      // The probed duration is used and not the nominal i + 1, since an MP3's length can differ a
      // little from the samples written.
      auto format = audio::probe_audio_file(path);
      ASSERT_TRUE(format) << format.error().message;
      // Playback time runs on without gaps while meeting time jumps by 100 s for each stretch.
      source_.time_map.push_back({at, 100.0 * i, format->duration});
      files_.push_back(path);
      at += format->duration;
    }
    source_.audio = files_;
    source_.duration = at;
  }
  double duration(int i) const { return source_.time_map[i].duration; }

  vorma::testing::TempFolder dir_{"vorma-chain"};
  std::vector<std::filesystem::path> files_;
  PlaybackSource source_;
};

TEST_F(FileChain, StartsInsideTheStretchThatHoldsTheStart) {
  std::filesystem::remove(files_[0]); // never opened
  // One second past the first stretch gives index 1 and an offset of about 1 s, so the missing
  // first file does not matter.
  const double start = duration(0) + 1.0;
  auto heard = play(source_, start);
  // One second of the second stretch, then the third and fourth whole.
  EXPECT_NEAR(static_cast<double>(heard.size()), (1 + 3 + 4) * 16000.0,
              audio::testing::kMp3LengthSlack);
}

TEST_F(FileChain, AStretchThatVanishedIsSkippedMidPlay) {
  vorma::testing::LogCapture logs;
  std::filesystem::remove(files_[2]);
  // A start exactly on the boundary belongs to the second stretch. The third is found missing when
  // the chain reaches it, so 2 s and 4 s are heard, with slack for two files.
  auto heard = play(source_, duration(0));
  EXPECT_NEAR(static_cast<double>(heard.size()), (2 + 4) * 16000.0,
              2 * audio::testing::kMp3LengthSlack);
  EXPECT_TRUE(logs.contains(
      "audio_playback: open segment failed mid-play path=" + files_[2].string() + " error="));
}

TEST_F(FileChain, AStartAtOrPastTheEndEndsAtOnce) {
  // No map entry ends after either start, so both seek to the end of the last file. The bound
  // allows for a few samples left over there.
  for (double start : {source_.duration, source_.duration + 50})
    EXPECT_LT(play(source_, start).size(), audio::testing::kMp3LengthSlack) << start;
}

TEST_F(FileChain, OnlyTheFirstStretchCanFailTheChain) {
  std::filesystem::remove(files_[1]);
  auto player = sink_->connect_player(1.0f);
  // Starting inside the second stretch makes its file the first of the chain, the one whose
  // failure reaches the caller.
  auto opened = open_playback_chain(*player, source_, duration(0) + 0.5);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().message.starts_with("open segment " + files_[1].string() + ": "))
      << opened.error().message;

  { std::ofstream(files_[1]) << "not audio"; }
  // The file now exists but holds no audio, so the error moves from the open stage to the decode
  // stage.
  opened = open_playback_chain(*player, source_, duration(0) + 0.5);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().message.starts_with("decode segment " + files_[1].string() + ": "))
      << opened.error().message;
  EXPECT_EQ(player->queued(), 0u);
}

// The callback needs nothing but a flag, so no controller or stream is built here.
TEST(StreamError, LogsAndMarksTheStreamFailed) {
  vorma::testing::LogCapture logs;
  std::atomic<bool> failed{false};
  on_stream_error(failed, "connection lost");
  EXPECT_TRUE(failed.load());
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_EQ(logs.lines()[0].level, log::Level::Error);
  EXPECT_TRUE(logs.lines()[0].message.starts_with("audio_playback: "));
  EXPECT_TRUE(logs.contains("error=connection lost"));
}

} // namespace
} // namespace vorma::app::audio_playback
