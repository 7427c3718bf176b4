/*
 * Checks how blocks become utterances, previews, splits and capture times. The pipeline cases feed
 * tones and silence over fixture models and read both the outputs and the Pipeline's counters. The
 * timeline cases build anchors from simulated frame times or set them by hand, and the delivery
 * case passes ready-made outputs to a recording host. Expected times follow from the chunk size:
 * 4160 samples at 16 kHz last 260 ms.
 */
#include "vorma-engine/lane/audio_path.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-engine/lane/testing/lane_fixture.h"
#include "vorma-engine/lane/testing/recording_host.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace inf = vorma::inference;
using inf::testing::fixture_model;
using testing::all_of;
using testing::tone;

// A lane pipeline over the fixture models, fed blocks on a disabled timeline.
class AudioPath : public testing::FixturePipelineTest {
protected:
  // Feeds the samples in blocks of 160 (the capture's 10 ms frames).
  std::vector<LaneOutput> feed(const std::vector<float>& samples) {
    // The pipeline keeps its state between calls, so a second feed continues the same stream. The
    // frame time of 0 has no effect while the timeline is disabled.
    std::vector<LaneOutput> outputs;
    for (std::size_t at = 0; at < samples.size(); at += 160) {
      auto n = std::min<std::size_t>(160, samples.size() - at);
      auto ok = process_audio_block(p(), timeline_, std::span(samples).subspan(at, n), 0, outputs);
      // A fatal assertion needs a function returning void, so a failure is recorded here and
      // feeding goes on.
      EXPECT_TRUE(ok) << ok.error().message;
    }
    return outputs;
  }

  CaptureTimeline timeline_;
};

TEST_F(AudioPath, BlocksAreCutIntoVadChunks) {
  std::vector<LaneOutput> outputs;
  ASSERT_TRUE(process_audio_block(p(), timeline_, std::vector<float>(100, 0.0f), 0, outputs));
  EXPECT_EQ(p().accumulator.size(), 100u);
  EXPECT_EQ(p().samples_processed, 0u);
  ASSERT_TRUE(process_audio_block(p(), timeline_, std::vector<float>(10000, 0.0f), 0, outputs));
  // The 10100 samples received hold two whole chunks, 8320 samples, and 1780 wait for the next
  // block.
  EXPECT_EQ(p().samples_processed, 8320u);
  EXPECT_EQ(p().accumulator.size(), 100u + 10000u - 8320u);
  EXPECT_EQ(p().timings.vad.count, 2u);
  EXPECT_TRUE(outputs.empty());
}

TEST_F(AudioPath, SpeechInTheFirstChunkStartsAtZero) {
  auto outputs = feed(tone(300, 4160));
  auto started = all_of<UtteranceStarted>(outputs);
  ASSERT_EQ(started.size(), 1u);
  // The gate hands over the whole chunk, so 4160 processed less 4160 of audio gives 0.
  EXPECT_EQ(started[0].start_ms, 0u);
  EXPECT_EQ(started[0].utterance_id, 0u);
  EXPECT_TRUE(p().in_speech);
  EXPECT_EQ(p().utterance.size(), 4160u);
}

TEST_F(AudioPath, EouPreviewStepsEveryHopWithOverlappingWindows) {
  use_preview(inf::PreviewKind::Eou, "eou");
  // After two chunks the utterance has 8320 samples, short of the first window of 10080. The third
  // brings 12480 and the fourth 16640, which is enough for one step each.
  auto outputs = feed(tone(1000, 4 * 4160));
  auto previews = all_of<PreviewText>(outputs);
  // Steps at 10080 and 15200 samples of utterance: chunks 3 and 4.
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_EQ(previews[0].text, "the");
  // Stamped with the end of the chunk that triggered the step, 12480 samples or 780 ms, not with
  // the end of the window.
  EXPECT_EQ(previews[0].at_ms, 780u);
  EXPECT_EQ(previews[1].text, "the quick");
  EXPECT_EQ(previews[1].at_ms, 1040u);
  ASSERT_EQ(previews[1].word_timings.size(), 2u);
  EXPECT_EQ(previews[1].word_timings[0].word, "the");
  EXPECT_EQ(p().preview_pos, 2u * 5120u);
  EXPECT_EQ(p().timings.preview.count, 2u);
}

TEST_F(AudioPath, SpeechEndClosesTheUtteranceWithPreviewText) {
  use_preview(inf::PreviewKind::Nemotron, "nemotron");
  auto audio = tone(1000, 6 * 4160);
  audio.resize(10 * 4160, 0.0f); // four silent chunks end the speech
  auto outputs = feed(audio);
  // Started, the previews, then the close in order.
  ASSERT_GE(outputs.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<UtteranceStarted>(outputs.front()));
  const auto n = outputs.size();
  EXPECT_TRUE(std::holds_alternative<SpeechEnded>(outputs[n - 3]));
  EXPECT_TRUE(std::holds_alternative<PendingSegment>(outputs[n - 2]));
  EXPECT_TRUE(std::holds_alternative<FinishedSegment>(outputs[n - 1]));

  // Six chunks of tone last 1560 ms; the four silent ones are not counted.
  EXPECT_EQ(std::get<SpeechEnded>(outputs[n - 3]).end_ms, 1560u);
  const auto& pending = std::get<PendingSegment>(outputs[n - 2]);
  EXPECT_EQ(pending.text, "hello, world again.");
  EXPECT_EQ(pending.start_ms, 0u);
  EXPECT_EQ(pending.end_ms, 1560u);
  const auto& finished = std::get<FinishedSegment>(outputs[n - 1]);
  // The samples keep the trailing silence that end_ms leaves out.
  EXPECT_EQ(finished.samples.size(), 10u * 4160u);
  EXPECT_EQ(finished.word_timings.size(), 3u);
  EXPECT_EQ(finished.end_ms, 1560u);
  EXPECT_FALSE(p().in_speech);
  EXPECT_EQ(all_of<PreviewText>(outputs).back().text, "hello, world again.");

  // The next utterance has the next id.
  auto more = feed(tone(1000, 4160));
  ASSERT_EQ(all_of<UtteranceStarted>(more).size(), 1u);
  EXPECT_EQ(all_of<UtteranceStarted>(more)[0].utterance_id, 1u);
  // Eleven chunks are processed by now, and the start lies two chunks back: the gate handed over
  // the silent chunk before the tone as well.
  EXPECT_EQ(all_of<UtteranceStarted>(more)[0].start_ms, (10u * 4160u - 4160u) * 1000u / 16000u);
}

TEST_F(AudioPath, OutputsLandOnTheCaptureClock) {
  use_preview(inf::PreviewKind::Eou, "eou");
  // Capture started 500 ms before the first sample reached the lane.
  const std::uint64_t anchor = 7'000'000;
  start_capture_timeline(timeline_, anchor);
  const auto audio = tone(1000, 3 * 4160);
  std::vector<LaneOutput> outputs;
  for (std::size_t at = 0; at < audio.size(); at += 160) {
    // Stamps the end of the block: the first is 510 ms, and taking off its 10 ms of audio puts the
    // first anchor at 500.
    const std::uint64_t end_ms = (at + 160) * 1000 / 16000 + 500;
    ASSERT_TRUE(process_audio_block(p(), timeline_, std::span(audio).subspan(at, 160),
                                    anchor + end_ms * 10000, outputs));
  }
  // A delay present from the first block is part of the first anchor, so later blocks show no gap
  // and add none.
  EXPECT_EQ(timeline_.anchors.size(), 1u);
  for (auto& o : outputs)
    map_output_times(timeline_, o);
  ASSERT_EQ(all_of<UtteranceStarted>(outputs).size(), 1u);
  EXPECT_EQ(all_of<UtteranceStarted>(outputs)[0].start_ms, 500u);
  ASSERT_EQ(all_of<PreviewText>(outputs).size(), 1u);
  EXPECT_EQ(all_of<PreviewText>(outputs)[0].at_ms, 780u + 500u);
}

TEST_F(AudioPath, ImportLanesTickTheSplitEverySecondWithoutPreview) {
  p().preview_off = true;
  p().tentative_hints = true;
  auto outputs = feed(tone(300, 8 * 4160)); // 33280 samples
  EXPECT_TRUE(all_of<PreviewText>(outputs).empty());
  // Ticks at 16640 (too short to push) and 33280 (pushes).
  EXPECT_EQ(p().timings.split_detector.count, 2u);
  EXPECT_EQ(p().timings.split_embedder.count, 1u);
  EXPECT_EQ(all_of<SpeakerProbe>(outputs).size(), 1u);
  EXPECT_EQ(p().last_embed_at, 33280u);
  // The next one-second window fills only at 48000 samples, so these three chunks bring no tick at
  // all.
  outputs = feed(tone(300, 3 * 4160)); // 45760: under 16000 new samples
  EXPECT_EQ(p().timings.split_embedder.count, 1u);
  // This chunk passes 48000 and lies 16640 samples after the last push, enough for a new one.
  outputs = feed(tone(300, 4160)); // 49920
  EXPECT_EQ(p().timings.split_embedder.count, 2u);
}

TEST_F(AudioPath, AFailingVadDropsTheBlockAndKeepsTheRest) {
  auto outputs = feed(tone(300, 4160));
  ASSERT_EQ(outputs.size(), 1u);
  auto broken = inf::load_model({}, fixture_model("runtime/fails_at_run.onnx"));
  ASSERT_TRUE(broken) << broken.error().message;
  // Swapped under an open utterance, so the failure comes in the middle of running speech.
  p().vad.model = *broken;
  std::vector<LaneOutput> more;
  // Both chunks arrive in one block, and the failure on the first leaves the loop before the
  // second is cut.
  auto result = process_audio_block(p(), timeline_, tone(300, 2 * 4160), 0, more);
  EXPECT_FALSE(result);
  EXPECT_TRUE(more.empty());
  // The failed chunk is gone, the next one waits.
  EXPECT_EQ(p().accumulator.size(), 4160u);
}

// Blocks of 160 samples (10 ms) whose frame times run `late_ms` behind the
// audio clock for blocks [from, to).
CaptureTimeline run_timeline(std::size_t blocks, std::size_t from, std::size_t to,
                             std::uint64_t late_ms) {
  CaptureTimeline t;
  const std::uint64_t anchor = 5'000'000;
  start_capture_timeline(t, anchor);
  for (std::size_t k = 0; k < blocks; ++k) {
    // The stamp is the end of block k on the audio clock, plus the delay inside the late range:
    // with 100 ms late, block 10 is stamped 210 instead of 110.
    std::uint64_t end_ms = 10 * (k + 1) + (k >= from && k < to ? late_ms : 0);
    note_capture_block(t, 160, anchor + end_ms * 10000);
  }
  return t;
}

// The range from..to is half open, and `anchors` includes the one that the first block sets.
struct TimelineCase {
  const char* name;
  std::size_t blocks, from, to;
  std::uint64_t late_ms;
  std::size_t anchors;
  std::uint64_t t, mapped;
};

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, LateRunsAddAnchors) {
  const auto& c = GetParam();
  auto t = run_timeline(c.blocks, c.from, c.to, c.late_ms);
  EXPECT_EQ(t.anchors.size(), c.anchors);
  EXPECT_EQ(to_capture_ms(t, c.t), c.mapped);
}

// With blocks 10 to 59 late by 100 ms, block 59 completes the run and adds the anchor (590, 690),
// so 1000 maps to 1100 while 300 still uses the first anchor. A delay of 40 ms is under the limit
// and starts no run, and in the third case block 59 is on time and ends the run at 49.
INSTANTIATE_TEST_SUITE_P(AudioPath, Timeline,
                         ::testing::Values(
                             // The 50th late block anchors its audio time 100 ms later.
                             TimelineCase{"fifty_late_blocks", 80, 10, 60, 100, 2, 1000, 1100},
                             TimelineCase{"forty_ms_late", 200, 10, 200, 40, 1, 1000, 1000},
                             TimelineCase{"forty_nine_then_on_time", 80, 10, 59, 100, 1, 700, 700},
                             TimelineCase{"before_the_new_anchor", 80, 10, 60, 100, 2, 300, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureTimelineMap, EdgesOfTheMapping) {
  CaptureTimeline t;
  EXPECT_EQ(to_capture_ms(t, 1234), 1234u); // disabled
  start_capture_timeline(t, std::nullopt);
  note_capture_block(t, 160, 99'999'999);
  EXPECT_TRUE(t.anchors.empty());
  EXPECT_EQ(to_capture_ms(t, 1234), 1234u);

  start_capture_timeline(t, 0);
  EXPECT_EQ(to_capture_ms(t, 1234), 1234u); // no anchors yet
  // Set by hand so that the mapping is tested apart from the rule that adds anchors.
  t.anchors = {{100, 50}, {500, 700}};
  EXPECT_EQ(to_capture_ms(t, 20), 0u);  // before the oldest: clamped
  EXPECT_EQ(to_capture_ms(t, 80), 30u); // c + t - a
  EXPECT_EQ(to_capture_ms(t, 300), 250u);
  EXPECT_EQ(to_capture_ms(t, 600), 800u);

  // The two ends of a piece can map through different anchors: 300 uses the first and 600 the
  // second, so 300 ms of audio span 550 ms on the capture clock.
  FinishedSegment piece;
  piece.start_ms = 300;
  piece.end_ms = 600;
  LaneOutput finished = piece;
  map_output_times(t, finished);
  EXPECT_EQ(std::get<FinishedSegment>(finished).start_ms, 250u);
  EXPECT_EQ(std::get<FinishedSegment>(finished).end_ms, 800u);
  LaneOutput split = SegmentSplit{.split_ms = 600};
  map_output_times(t, split);
  EXPECT_EQ(std::get<SegmentSplit>(split).split_ms, 800u);
}

// Stands in for both the host and the commit handoff, so one object records the notes and the
// finished utterances.
struct FakeHost : testing::RecordingHost, CommitHandoff {
  void hand_off(FinishedUtterance u) override { handed.push_back(std::move(u)); }
  std::vector<FinishedUtterance> handed;
};

TEST(DeliverLaneOutputs, NotesTheCutOfTheShownItemBeforeTrackingAndMapsTimes) {
  CaptureTimeline t;
  start_capture_timeline(t, 0);
  // A single anchor that moves every time 1000 ms later, which makes a missed or doubled mapping
  // show in the numbers.
  t.anchors = {{0, 1000}};
  FakeHost host;
  PreviewItem item;
  TentativeTracker tracker;
  deliver_lane_outputs(t, {UtteranceStarted{.utterance_id = 4, .start_ms = 0}}, 1, host, item,
                       tracker, host);
  ASSERT_TRUE(item.exists());
  const std::string first_id = *item.id;
  EXPECT_EQ(item.start_ms, 1000u);

  PendingSegment pending;
  pending.text = "a";
  pending.utterance_id = 4;
  pending.end_ms = 3000;
  FinishedSegment finished;
  finished.samples.resize(10);
  finished.utterance_id = 4;
  finished.end_ms = 3000;
  PreviewText left;
  left.text = "b";
  left.utterance_id = 4;
  left.at_ms = 3200;
  // Two cuts in one batch: the first closes the item already shown, the second falls in the item
  // that replaces it.
  std::vector<LaneOutput> cut = {pending, finished,
                                 SegmentSplit{.utterance_id = 4, .split_ms = 3000}, left,
                                 SegmentSplit{.utterance_id = 4, .split_ms = 5000}};
  deliver_lane_outputs(t, std::move(cut), 1, host, item, tracker, host);
  ASSERT_EQ(host.notes.size(), 1u);
  EXPECT_EQ(host.notes[0].lane, 1);
  EXPECT_EQ(host.notes[0].id, first_id);
  EXPECT_EQ(host.notes[0].ms, 4000u);
  // Only the delivery from the first call had happened, so the note went out before this batch was
  // tracked.
  EXPECT_EQ(host.notes[0].delivered_before, 1u);
  ASSERT_EQ(host.handed.size(), 1u);
  EXPECT_EQ(host.handed[0].id, first_id);
  EXPECT_EQ(host.handed[0].end_ms, 4000u);
  EXPECT_NE(*item.id, first_id);
  // The successor starts at the second cut, 5000 mapped to 6000, although only the first cut was
  // noted.
  EXPECT_EQ(item.start_ms, 6000u);

  // No item yet: nothing to note.
  FakeHost fresh;
  PreviewItem none;
  deliver_lane_outputs(t, {SegmentSplit{.utterance_id = 4, .split_ms = 1}}, 0, fresh, none, tracker,
                       fresh);
  EXPECT_TRUE(fresh.notes.empty());
}

} // namespace
} // namespace vorma::engine
