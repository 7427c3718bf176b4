#include "vorma-engine/lane/live_split.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-engine/lane/audio_path.h"
#include "vorma-engine/lane/segment_commit.h"
#include "vorma-engine/lane/testing/lane_fixture.h"
#include "vorma-inference/embedding.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace inf = vorma::inference;
using testing::all_of;
using testing::tone;

std::vector<float> concat(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---- the criterion on window embeddings alone

// Windows of one second whose embeddings are the given voices: 'A' and 'B'
// are orthogonal, 'M' lies halfway between them.
std::deque<inf::WindowEmbedding> windows_of(std::string_view voices) {
  std::deque<inf::WindowEmbedding> out;
  std::uint64_t at = 0;
  for (char v : voices) {
    std::vector<float> e(4, 0.0f);
    if (v == 'A' || v == 'M') e[0] = 1.0f;
    if (v == 'B' || v == 'M') e[1] = 1.0f;
    out.push_back({.start_sample = at, .samples = 16000, .embedding = e});
    at += 16000;
  }
  return out;
}

struct ChangeCase {
  const char* name;
  std::string_view voices;
  bool final;
  std::optional<std::uint64_t> edge_window;
};

class SpeakerChangeCriterion : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(SpeakerChangeCriterion, FindsThePeakEdge) {
  const auto& c = GetParam();
  auto windows = windows_of(c.voices);
  auto change = find_speaker_change(windows, windows.size() * 16000, c.final);
  if (!c.edge_window) {
    EXPECT_FALSE(change) << change->at_sample;
    return;
  }
  ASSERT_TRUE(change);
  EXPECT_EQ(change->at_sample, *c.edge_window * 16000);
  EXPECT_GT(change->distance, kSplitDistance);
}

INSTANTIATE_TEST_SUITE_P(
    LiveSplit, SpeakerChangeCriterion,
    ::testing::Values(ChangeCase{"one_voice", "AAAAAAAA", false, std::nullopt},
                      ChangeCase{"clean_change", "AAABBB", false, 3},
                      // The edge after cannot be judged yet: wait, unless final.
                      ChangeCase{"waits_for_the_next_window", "AAABB", false, std::nullopt},
                      ChangeCase{"final_takes_it", "AAABB", true, 3},
                      // Each side needs two windows.
                      ChangeCase{"short_first_piece", "ABBBB", true, std::nullopt},
                      ChangeCase{"short_last_piece", "AAAAB", true, std::nullopt},
                      // A mixed window: the cut goes to one of its edges.
                      ChangeCase{"mixed_window_left_edge", "AAAMBBB", false, 3},
                      ChangeCase{"two_changes_first_one", "AAABBBAAA", false, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LiveSplitCriterion, OnlyWindowsInsideTheLimitCount) {
  auto windows = windows_of("AAABBB");
  EXPECT_FALSE(find_speaker_change(windows, 5 * 16000, false));
  EXPECT_TRUE(find_speaker_change(windows, 5 * 16000, true));
  EXPECT_TRUE(find_speaker_change(windows, 6 * 16000, false));
}

TEST(LiveSplitCriterion, CutsMoveToAPauseNearTheEdge) {
  auto audio = tone(300, 64000);
  EXPECT_EQ(cut_at_pause(audio, 32000, 24000, 40000), 32000u); // no pause: the edge
  std::fill(audio.begin() + 35200, audio.begin() + 35360, 0.0f);
  EXPECT_EQ(cut_at_pause(audio, 32000, 24000, 40000), 35280u);
  EXPECT_EQ(cut_at_pause(audio, 32000, 24000, 34000), 32000u); // pause out of reach
}

// ---- end to end over the fixture embedder (its voice is the pitch)

class LiveSplitLane : public testing::FixturePipelineTest {
protected:
  void use_nemotron() {
    auto bundle = inf::load_preview_bundle(inf::PreviewKind::Nemotron,
                                           inf::testing::fixture_model("nemotron"));
    ASSERT_TRUE(bundle) << bundle.error().message;
    p().preview = inf::new_preview_stream(*bundle);
  }
  std::vector<LaneOutput> feed(const std::vector<float>& samples) {
    std::vector<LaneOutput> outputs;
    for (std::size_t at = 0; at < samples.size(); at += 1600) {
      auto n = std::min<std::size_t>(1600, samples.size() - at);
      auto ok = process_audio_block(p(), timeline_, std::span(samples).subspan(at, n), 0, outputs);
      EXPECT_TRUE(ok) << ok.error().message;
    }
    return outputs;
  }
  std::vector<LaneOutput> close() {
    std::vector<LaneOutput> outputs;
    EXPECT_TRUE(flush_preview_tail(p(), outputs, samples_to_ms(p().samples_processed)));
    return outputs;
  }

  CaptureTimeline timeline_;
};

std::size_t index_of_first(const std::vector<LaneOutput>& outputs, std::size_t kind) {
  for (std::size_t i = 0; i < outputs.size(); ++i)
    if (outputs[i].index() == kind) return i;
  return outputs.size();
}

TEST_F(LiveSplitLane, AVoiceChangeSplitsOnceAtTheChange) {
  use_nemotron();
  p().tentative_hints = true;
  // Speech from the first chunk, so the utterance buffer starts at sample 0.
  // 27 whole chunks; the voice changes at 3 s.
  auto outputs = feed(concat(tone(300, 48000), tone(1200, 64320)));
  auto splits = all_of<SegmentSplit>(outputs);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].split_ms, 3000u);
  EXPECT_EQ(splits[0].utterance_id, 0u);

  // The cut's outputs in order: the piece, the split, the text left.
  const std::size_t at = index_of_first(outputs, 4); // PendingSegment
  ASSERT_LT(at + 3, outputs.size());
  const auto& pending = std::get<PendingSegment>(outputs[at]);
  EXPECT_EQ(pending.text, "hello, world again.");
  EXPECT_EQ(pending.start_ms, 0u);
  EXPECT_EQ(pending.end_ms, 3000u);
  const auto& finished = std::get<FinishedSegment>(outputs[at + 1]);
  EXPECT_EQ(finished.samples.size(), 48000u);
  EXPECT_EQ(finished.word_timings.size(), 3u);
  ASSERT_TRUE(finished.embedding);
  EXPECT_EQ(finished.window_start_sec, 0u);
  EXPECT_EQ(finished.window_len_sec, 3u);
  EXPECT_FALSE(finished.window_ambiguous);
  EXPECT_TRUE(std::holds_alternative<SegmentSplit>(outputs[at + 2]));
  const auto& left = std::get<PreviewText>(outputs[at + 3]);
  EXPECT_EQ(left.text, "");
  // The embedder is refreshed at once over what is left after the cut.
  ASSERT_LT(at + 4, outputs.size());
  EXPECT_TRUE(std::holds_alternative<SpeakerProbe>(outputs[at + 4]));

  EXPECT_EQ(p().split_offset, 48000u);
  EXPECT_EQ(p().utterance.size(), 64320u);
  ASSERT_EQ(p().splits.size(), 1u);
  EXPECT_EQ(p().splits[0].at_sample, 48000u);

  // The rest is the second voice, committed at the end.
  auto end = close();
  auto rest = all_of<FinishedSegment>(end);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].start_ms, 3000u);
  EXPECT_EQ(rest[0].end_ms, 7020u);
  EXPECT_EQ(rest[0].samples.size(), 64320u);
  ASSERT_TRUE(rest[0].embedding);
  EXPECT_GT(inf::cosine_distance(*rest[0].embedding, *finished.embedding), 0.9f);
  EXPECT_EQ(all_of<PendingSegment>(end)[0].text, "");
}

TEST_F(LiveSplitLane, OneVoiceNeverSplits) {
  use_nemotron(); // the preview steps tick the split
  auto outputs = feed(tone(300, 38 * 4160));
  EXPECT_TRUE(all_of<SegmentSplit>(outputs).empty());
  EXPECT_GT(p().split_embedder.windows.size(), 5u);
  auto end = close();
  EXPECT_TRUE(all_of<SegmentSplit>(end).empty());
  ASSERT_EQ(all_of<FinishedSegment>(end).size(), 1u);
  EXPECT_EQ(all_of<FinishedSegment>(end)[0].samples.size(), 38u * 4160u);
}

TEST_F(LiveSplitLane, AChangeJustBeforeTheEndSplitsOnTheFinalCheck) {
  // Two windows of the new voice: the live check waits, the final one cuts.
  auto outputs = feed(concat(tone(300, 48000), tone(1200, 20 * 4160 - 48000)));
  EXPECT_TRUE(all_of<SegmentSplit>(outputs).empty());
  auto end = close();
  auto splits = all_of<SegmentSplit>(end);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].split_ms, 3000u);
  auto finished = all_of<FinishedSegment>(end);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].end_ms, 3000u);
  EXPECT_EQ(finished[1].start_ms, 3000u);
  // SpeechEnded comes after the final cut, before the last piece.
  EXPECT_LT(index_of_first(end, 6), index_of_first(end, 3));
}

TEST_F(LiveSplitLane, ContinuousSpeechIsCommittedEveryThirtySecondsInOrder) {
  use_nemotron();
  auto outputs = feed(tone(300, 35 * 16000));
  auto splits = all_of<SegmentSplit>(outputs);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].split_ms, 30000u);
  ASSERT_EQ(p().splits.size(), 1u);
  EXPECT_EQ(p().splits[0].distance, 0.0f);
  EXPECT_LT(p().utterance.size(), kMaxUtteranceSamples);

  auto end = close();
  outputs.insert(outputs.end(), end.begin(), end.end());
  // One utterance, two pieces back to back, each piece's outputs in order.
  std::vector<std::size_t> order;
  for (const auto& o : outputs)
    if (!std::holds_alternative<PreviewText>(o) && !std::holds_alternative<SpeakerProbe>(o))
      order.push_back(o.index());
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 4, 5, 6, 3, 4, 5}));
  auto finished = all_of<FinishedSegment>(outputs);
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0].samples.size(), kMaxUtteranceSamples);
  EXPECT_EQ(finished[0].end_ms, 30000u);
  EXPECT_EQ(finished[1].start_ms, 30000u);
  EXPECT_EQ(finished[1].end_ms, samples_to_ms(134 * 4160));
  EXPECT_EQ(finished[0].utterance_id, finished[1].utterance_id);
  EXPECT_EQ(all_of<PendingSegment>(outputs)[0].text, "hello, world again.");
}

TEST_F(LiveSplitLane, TheLengthBoundAlsoHoldsWithoutAPreviewAndPrefersAPause) {
  auto audio = tone(300, 31 * 16000);
  // A 10 ms pause 1.5 s before the bound.
  std::fill(audio.begin() + 456000, audio.begin() + 456160, 0.0f);
  auto outputs = feed(audio);
  auto splits = all_of<SegmentSplit>(outputs);
  ASSERT_EQ(splits.size(), 1u);
  EXPECT_EQ(splits[0].split_ms, samples_to_ms(456080));
  EXPECT_EQ(all_of<FinishedSegment>(outputs)[0].samples.size(), 456080u);
}

TEST_F(LiveSplitLane, NothingOutsideSpeech) {
  std::vector<LaneOutput> outputs;
  auto split = live_split_step(p(), 0, true, outputs);
  ASSERT_TRUE(split);
  EXPECT_FALSE(*split);
  EXPECT_TRUE(outputs.empty());
}

} // namespace
} // namespace vorma::engine
