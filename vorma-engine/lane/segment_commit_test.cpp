/*
 * Runs commits and tail flushes on a real pipeline with small fixture models and checks the
 * outputs, the pipeline state left behind and the log. Tests about words feed a tone through the
 * normal audio path, so the decoder holds real progress. Tests about times and embeddings set up
 * the utterance by hand. At 16 samples per millisecond, the recurring 4160 samples are 260 ms.
 */
#include "vorma-engine/lane/segment_commit.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-core/testing/log_capture.h"
#include "vorma-engine/lane/audio_path.h"
#include "vorma-engine/lane/testing/lane_fixture.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::engine {
namespace {

namespace inf = vorma::inference;
using inf::testing::fixture_model;
using testing::all_of;
using testing::tone;

class SegmentCommit : public testing::FixturePipelineTest {
protected:
  // Takes the same route as live audio, so `preview_pos`, the decoder's words and the speech state
  // build up together.
  std::vector<LaneOutput> feed(const std::vector<float>& samples) {
    std::vector<LaneOutput> outputs;
    auto ok = process_audio_block(p(), timeline_, samples, 0, outputs);
    EXPECT_TRUE(ok) << ok.error().message;
    return outputs;
  }
  // An open utterance set up by hand.
  void open_utterance(std::uint64_t start_ms, std::vector<float> audio) {
    // Sets just the fields a commit reads, without passing any audio through detection or
    // decoding.
    p().in_speech = true;
    p().utterance_id = 7;
    p().utterance_start_ms = start_ms;
    p().utterance = std::move(audio);
  }

  // Lives as long as the test, so repeated feeds would share one timeline.
  CaptureTimeline timeline_;
};

TEST_F(SegmentCommit, TheTailFlushDecodesTheUnseenAudioInWholeWindows) {
  use_preview(inf::PreviewKind::Nemotron, "nemotron");
  feed(tone(1000, 4160)); // one preview step: [0, 2560)
  ASSERT_EQ(p().timings.preview.count, 1u);
  EXPECT_EQ(p().partial_text, "hello");

  std::vector<LaneOutput> outputs;
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 260));
  // The last 1600 samples went in as one whole window, padded.
  EXPECT_EQ(p().timings.preview.count, 2u);
  // The order matters: speech end, then the pending line, then the finished segment.
  ASSERT_EQ(outputs.size(), 3u);
  EXPECT_EQ(std::get<SpeechEnded>(outputs[0]).end_ms, 260u);
  const auto& pending = std::get<PendingSegment>(outputs[1]);
  // The padded tail window changed the decoder's text from "hello" to "hello,", which shows the
  // commit reads the decoder after the tail was decoded.
  EXPECT_EQ(pending.text, "hello,");
  EXPECT_EQ(pending.utterance_id, 0u);
  EXPECT_EQ(pending.start_ms, 0u);
  EXPECT_EQ(pending.end_ms, 260u);
  const auto& finished = std::get<FinishedSegment>(outputs[2]);
  EXPECT_EQ(finished.samples.size(), 4160u);
  ASSERT_EQ(finished.word_timings.size(), 1u);
  EXPECT_EQ(finished.word_timings[0].word, "hello,");
  EXPECT_EQ(finished.language, std::nullopt);
  EXPECT_FALSE(p().in_speech);
  EXPECT_TRUE(p().utterance.empty());
  EXPECT_EQ(p().preview_pos, 0u);

  // Nothing open: nothing to flush.
  outputs.clear();
  // The first flush left speech, so this one returns before it appends anything.
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 900));
  EXPECT_TRUE(outputs.empty());
}

TEST_F(SegmentCommit, AnEouTailShorterThanAWindowIsStillDecoded) {
  use_preview(inf::PreviewKind::Eou, "eou");
  feed(tone(1000, 4160));
  // No window has filled yet, so `preview_pos` is still 0 and the flush must treat all the audio
  // as unseen.
  EXPECT_EQ(p().timings.preview.count, 0u);
  std::vector<LaneOutput> outputs;
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 260));
  EXPECT_EQ(p().timings.preview.count, 1u);
  EXPECT_EQ(all_of<FinishedSegment>(outputs).size(), 1u);
}

TEST_F(SegmentCommit, AFailingTailDecodeIsLoggedAndTheUtteranceStillCommitted) {
  use_preview(inf::PreviewKind::Nemotron, "nemotron");
  feed(tone(1000, 4160));
  auto broken = inf::load_model({}, fixture_model("runtime/fails_at_run.onnx"));
  ASSERT_TRUE(broken) << broken.error().message;
  // Swapped in after one good step: the decoder already holds "hello", and just the tail step
  // fails.
  std::get<inf::NemotronDecoder>(*p().preview).encoder = *broken;

  vorma::testing::LogCapture logs;
  std::vector<LaneOutput> outputs;
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 260));
  bool warned = false;
  for (const auto& line : logs.lines())
    warned |= line.level == log::Level::Warn &&
              line.message.starts_with("streaming tail flush failed (non-fatal): ");
  EXPECT_TRUE(warned);
  auto pending = all_of<PendingSegment>(outputs);
  ASSERT_EQ(pending.size(), 1u);
  // The word from before the failure survives; the comma that the tail would have added does not
  // appear.
  EXPECT_EQ(pending[0].text, "hello");
  EXPECT_EQ(all_of<FinishedSegment>(outputs).size(), 1u);
  EXPECT_FALSE(p().in_speech);
}

TEST_F(SegmentCommit, TheEndNeverPrecedesThePieceStart) {
  open_utterance(1000, tone(300, 4160));
  // 16000 samples are 1000 ms, added to the utterance start of 1000 ms. The end of 500 passed
  // below lies before that and is raised to 2000.
  p().split_offset = 16000; // the piece starts at 2000 ms
  std::vector<LaneOutput> outputs;
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 500));
  EXPECT_EQ(std::get<SpeechEnded>(outputs[0]).end_ms, 2000u);
  const auto& finished = std::get<FinishedSegment>(outputs.back());
  EXPECT_EQ(finished.start_ms, 2000u);
  EXPECT_EQ(finished.end_ms, 2000u);
}

// `piece` is in samples. The three window fields are compared just when `embedded` is true.
struct EmbeddingCase {
  const char* name;
  std::size_t piece;
  bool embedded;
  std::uint32_t start_sec, len_sec;
  bool ambiguous;
};

class SegmentEmbedding : public SegmentCommit,
                         public ::testing::WithParamInterface<EmbeddingCase> {};

TEST_P(SegmentEmbedding, FromTheWholeWindowsOfThePiece) {
  const auto& c = GetParam();
  // The buffer is longer than any of the pieces, so a window taken from beyond the piece would
  // show up in the count.
  open_utterance(0, tone(300, 64000));
  std::vector<LaneOutput> outputs;
  commit_segment(p(), c.piece, samples_to_ms(c.piece), SegmentEnd::Cut, outputs);
  ASSERT_EQ(outputs.size(), 2u);
  const auto& finished = std::get<FinishedSegment>(outputs[1]);
  EXPECT_EQ(finished.samples.size(), c.piece);
  EXPECT_EQ(finished.embedding.has_value(), c.embedded);
  if (!c.embedded) return;
  EXPECT_EQ(finished.embedding->size(), inf::kEmbeddingDims);
  EXPECT_EQ(finished.window_start_sec, c.start_sec);
  EXPECT_EQ(finished.window_len_sec, c.len_sec);
  EXPECT_EQ(finished.window_ambiguous, c.ambiguous);
  // The buffer is the caller's to cut.
  EXPECT_EQ(p().utterance.size(), 64000u);
}

// The cases cover the three ways out: a mean over whole windows, a short piece embedded at once,
// and a piece under the minimum length.
INSTANTIATE_TEST_SUITE_P(SegmentCommit, SegmentEmbedding,
                         ::testing::Values(EmbeddingCase{"two_windows", 40000, true, 0, 2, false},
                                           EmbeddingCase{"under_a_window", 8000, true, 0, 1, true},
                                           EmbeddingCase{"too_short", 1000, false, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SegmentCommit, TheFinalPiecesVoiceEndsWhereTheLineEndsNotAfterTheHangover) {
  // 2.5 s of speech and 1.5 s of the gate's hangover in the buffer.
  open_utterance(0, tone(300, 64000));
  std::vector<LaneOutput> outputs;
  // The line ends at 2500 ms, which limits the voice to 40016 of the 64000 samples.
  ASSERT_TRUE(flush_preview_tail(p(), outputs, 2500));
  const auto& finished = std::get<FinishedSegment>(outputs.back());
  // The stored audio keeps the hangover; the limit applies to the embedding alone.
  EXPECT_EQ(finished.samples.size(), 64000u);
  ASSERT_TRUE(finished.embedding.has_value());
  EXPECT_EQ(finished.window_start_sec, 0u);
  EXPECT_EQ(finished.window_len_sec, 2u);
}

TEST_F(SegmentCommit, ACutTakesTheWordsBeforeItAndLeavesTheRest) {
  use_preview(inf::PreviewKind::Nemotron, "nemotron");
  // 16640 samples, or 1040 ms, enough for all three words.
  feed(tone(1000, 4 * 4160)); // "hello," 0 ms, "world" 320 ms, "again." 480 ms
  ASSERT_EQ(p().partial_text, "hello, world again.");

  vorma::testing::LogCapture logs;
  std::vector<LaneOutput> outputs;
  // 6400 samples end at 400 ms, between the starts of "world" at 320 and "again." at 480.
  commit_segment(p(), 6400, 400, SegmentEnd::Cut, outputs);
  const auto& pending = std::get<PendingSegment>(outputs[0]);
  // Joined from the two taken words, since the decoder's full text would include "again." too.
  EXPECT_EQ(pending.text, "hello, world");
  ASSERT_EQ(pending.word_timings.size(), 2u);
  EXPECT_EQ(pending.word_timings[1].start_ms, 320u);
  EXPECT_EQ(pending.end_ms, 400u);
  EXPECT_EQ(p().preview_words_committed, 2u);
  EXPECT_TRUE(logs.contains("[TIMING] segment utt=0 0-400ms: vad "));
  EXPECT_TRUE(logs.contains(", split embedder "));

  // Once the piece is cut off, the words left count from the cut.
  p().split_offset += 6400;
  auto rest = preview_remainder(p());
  EXPECT_EQ(rest.text, "again.");
  ASSERT_EQ(rest.word_timings.size(), 1u);
  EXPECT_EQ(rest.word_timings[0].start_ms, 80u);
}

} // namespace
} // namespace vorma::engine
