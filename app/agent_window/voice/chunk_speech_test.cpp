#include "app/agent_window/voice/chunk_speech.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/agent_window/voice/testing/fake_voice.h"

namespace vorma::app::agent_window {
namespace {

using testing::FakeDevice;
using testing::FakeOutput;
using testing::FakeSynthesizer;

TEST(VoicingOffset, CountsUtf16UnitsIntoTheTrimmedText) {
  struct Case {
    std::string text;
    std::size_t position;
    std::uint64_t offset;
  };
  const std::string astral = "\xC3\xA9\xF0\x9F\x98\x80x"; // é, 😀, x
  const Case cases[] = {
      {"  Hi there ", 0, 0},
      {"  Hi there ", 2, 0},
      {"  Hi there ", 4, 2},
      {"  Hi there ", 11, 8},
      {"  Hi there ", 100, 8},
      {astral, 2, 1},
      {astral, 6, 3},
      {astral, 7, 4},
      {"", 3, 0},
      {"\u3000Tag\u3000", 6, 3}, // ideographic spaces are white space
  };
  for (const Case& c : cases)
    EXPECT_EQ(voicing_offset(c.text, c.position), c.offset) << c.text << " @" << c.position;
}

TEST(ChunkLocator, FindsEachChunkAfterTheLastAndStaysWhenOneIsMissing) {
  ChunkLocator locator("Yes. Yes. No.");
  EXPECT_EQ(locator.locate("Yes."), 4u);
  EXPECT_EQ(locator.locate("Yes."), 9u);
  EXPECT_EQ(locator.locate("Maybe."), 9u);
  locator.append(" Yes.");
  EXPECT_EQ(locator.locate("Yes."), 18u);
}

class SpeakChunksTest : public ::testing::Test {
protected:
  SpokenOutcome speak(std::string_view text) {
    FakeOutput output(device, cancel);
    return speak_chunks(
        synthesizer, "tovi", output, text, [this](ChunkProgress step) { steps.push_back(step); },
        [this] { return hearing.load(); });
  }

  static constexpr std::string_view kThree = "It is one. It is two. It is three.";
  FakeSynthesizer synthesizer; // 3 blocks of 100 samples a chunk
  std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
  CancelFlag cancel = fresh_cancel_flag();
  std::atomic<bool> hearing{false};
  std::vector<ChunkProgress> steps;
};

TEST_F(SpeakChunksTest, EveryChunkPlayedOutIsSaidAndReportedAsItComes) {
  const SpokenOutcome spoken = speak(kThree);
  EXPECT_EQ(spoken.heard.said(), "It is one. It is two. It is three.");
  EXPECT_FALSE(spoken.heard.cut);
  EXPECT_FALSE(spoken.failure);
  EXPECT_TRUE(spoken.first_sample);
  EXPECT_EQ(device->finished_count(), 1);
  EXPECT_EQ(device->samples(), 900u);
  ASSERT_EQ(steps.size(), 6u);
  const std::size_t ends[] = {10, 21, 34};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(steps[2 * i].end, ends[i]);
    EXPECT_FALSE(steps[2 * i].done);
    EXPECT_EQ(steps[2 * i + 1].end, ends[i]);
    EXPECT_TRUE(steps[2 * i + 1].done);
  }
  EXPECT_EQ(synthesizer.voices(), (std::vector<std::string>{"tovi", "tovi", "tovi"}));
}

// A stop during the second of three chunks keeps the first chunk only when
// all of its samples were heard.
TEST_F(SpeakChunksTest, AStopDuringTheSecondChunkKeepsTheFirstWhenItWasHeardInFull) {
  struct Case {
    std::uint64_t heard;
    std::optional<std::string> said;
  };
  const Case cases[] = {{300, "It is one.\u2026"}, {299, std::nullopt}, {0, std::nullopt}};
  for (const Case& c : cases) {
    device = std::make_shared<FakeDevice>();
    device->heard = c.heard;
    cancel = fresh_cancel_flag();
    synthesizer.before_block = [this](const std::string& text, std::size_t block) {
      if (text == "It is two." && block == 1) cancel->store(true);
    };
    const SpokenOutcome spoken = speak(kThree);
    EXPECT_EQ(spoken.heard.said(), c.said) << c.heard;
    EXPECT_TRUE(spoken.heard.cut);
    EXPECT_FALSE(spoken.failure);
    EXPECT_EQ(device->halted_count(), 1);
    EXPECT_EQ(device->finished_count(), 0);
  }
}

TEST_F(SpeakChunksTest, ARecordingThatStartsToHearEndsTheSpeechCutBeforeTheNextChunk) {
  synthesizer.before_block = [this](const std::string& text, std::size_t block) {
    if (text == "It is one." && block == 2) hearing = true;
  };
  const SpokenOutcome spoken = speak(kThree);
  EXPECT_EQ(spoken.heard.said(), "It is one.\u2026");
  ASSERT_TRUE(spoken.failure);
  EXPECT_EQ(spoken.failure->kind, SpeechRefusal::Kind::HeardByRecogniser);
  EXPECT_EQ(synthesizer.texts(), (std::vector<std::string>{"It is one."}));
}

TEST_F(SpeakChunksTest, AChunkTheOutputRefusesIsDroppedAndTheNextOneSaid) {
  int blocks = 0;
  device->accept = [&] { return ++blocks < 4 || blocks > 6; }; // the second chunk's blocks
  const SpokenOutcome spoken = speak(kThree);
  EXPECT_EQ(spoken.heard.said(), "It is one. It is three.");
  EXPECT_FALSE(spoken.heard.cut);
  EXPECT_EQ(steps.size(), 5u); // no done report for the dropped chunk
}

TEST_F(SpeakChunksTest, ASynthesisErrorStopsTheSpeechAsFailedKeepingWhatWasHeard) {
  synthesizer.failing = {"It is two."};
  const SpokenOutcome spoken = speak(kThree);
  EXPECT_EQ(spoken.heard.said(), "It is one.\u2026");
  ASSERT_TRUE(spoken.failure);
  EXPECT_EQ(spoken.failure->kind, SpeechRefusal::Kind::Failed);
  EXPECT_EQ(spoken.failure->debug(), "Failed(decoder failed)");
  EXPECT_EQ(spoken.failure->display(), "Speech stopped part way through.");
}

} // namespace
} // namespace vorma::app::agent_window
