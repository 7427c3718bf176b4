/*
 * Checks the starting state of a pipeline, how far two pipelines from one model set are
 * independent, and when an embedder push yields a speaker probe. The fixture loads the model set
 * once per test, and each pipeline is built from a fresh clone of it. Synthetic tones at 16 kHz
 * stand in for speech, so sample counts translate directly into embedder windows.
 */
#include "vorma-engine/lane/pipeline.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "vorma-engine/models/testing/fixture_model_set.h"

namespace vorma::engine {
namespace {

namespace inf = vorma::inference;

// A sine of amplitude 0.3 at 16000 samples per second: 32000 samples last two seconds.
std::vector<float> tone(double hz, std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i)
    out[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * i / 16000.0));
  return out;
}

class PipelineConstruction : public ::testing::Test {
protected:
  void SetUp() override {
    auto loaded = packs_.load();
    // A fatal failure here keeps the test body from running, so make() does not dereference an
    // empty models_.
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    models_.emplace(std::move(*loaded));
  }
  // Cloning leaves models_ intact, so a test can call this more than once.
  Pipeline make() { return new_pipeline(clone_pipeline_models(*models_)); }

  testing::FixtureModelSet packs_;
  std::optional<PipelineModels> models_;
};

TEST_F(PipelineConstruction, StartsInTheInitialState) {
  Pipeline p = make();
  EXPECT_FALSE(p.preview.has_value());
  EXPECT_FALSE(p.preview_off);
  EXPECT_FALSE(p.tentative_hints);
  EXPECT_FALSE(p.in_speech);
  EXPECT_TRUE(p.accumulator.empty());
  // At least, not exactly: reserve may allocate more than the two chunks of 4160 samples asked
  // for.
  EXPECT_GE(p.accumulator.capacity(), 8320u);
  EXPECT_EQ(p.vad.hidden, inf::Tensor::zeros_f32({1, 128}));
  EXPECT_EQ(p.vad.cell, inf::Tensor::zeros_f32({1, 128}));
  const auto& c = p.segmenter.config();
  EXPECT_EQ(c.min_speech_chunks, 1u);
  EXPECT_EQ(c.hangover_chunks, 4u);
  EXPECT_EQ(c.preroll_chunks, 1u);
  EXPECT_FLOAT_EQ(c.start_threshold, 0.6f);
  EXPECT_FLOAT_EQ(c.end_threshold, 0.35f);
  EXPECT_EQ(c.rms_floor, 0.0f);
  EXPECT_EQ(p.split_embedder.sum, std::vector<double>(2560, 0.0));
  EXPECT_EQ(p.split_embedder.sum_squares, std::vector<double>(2560, 0.0));
  EXPECT_TRUE(p.split_embedder.windows.empty());
  EXPECT_TRUE(p.split_embedder.pending.empty());
  // One sum covers four unsigned counters, so a failure does not tell which of them moved.
  EXPECT_EQ(p.next_utterance_id + p.samples_processed + p.split_offset + p.preview_pos, 0u);
  EXPECT_EQ(p.timings.split_embedder.count, 0u);
}

TEST_F(PipelineConstruction, TwoPipelinesShareSessionsButNoState) {
  Pipeline mic = make();
  Pipeline sys = make();
  EXPECT_TRUE(mic.vad.model.same_session(sys.vad.model));
  EXPECT_TRUE(mic.split_embedder.frontend.same_session(sys.split_embedder.frontend));
  EXPECT_TRUE(mic.split_embedder.trunk.same_session(sys.split_embedder.trunk));
  EXPECT_TRUE(mic.batch.tdt()->decoder.same_session(sys.batch.tdt()->decoder));
  // The head is plain data and not a session, so each clone must own its weights; different
  // addresses show that.
  EXPECT_NE(mic.split_embedder.head.weights.data(), sys.split_embedder.head.weights.data());

  mic.utterance = tone(300, 32000);
  std::vector<LaneOutput> outputs;
  // Two seconds of tone fill two one-second windows in mic, the count expected below.
  push_split_embedder(mic, mic.utterance.size(), outputs);
  ASSERT_TRUE(inf::run_vad(mic.vad, std::vector<float>(4160, 0.2f)).has_value());
  // Writes straight into mic's head; a shared buffer would show the 1.0 in sys as well.
  mic.split_embedder.head.bias[3] = 1.0f;
  EXPECT_EQ(mic.split_embedder.windows.size(), 2u);
  EXPECT_TRUE(sys.split_embedder.windows.empty());
  EXPECT_EQ(sys.split_embedder.sum, std::vector<double>(2560, 0.0));
  EXPECT_EQ(sys.vad.hidden, inf::Tensor::zeros_f32({1, 128}));
  EXPECT_EQ(sys.split_embedder.head.bias[3], 0.0f);
}

TEST_F(PipelineConstruction, PushProbesOnlyWithTentativeHints) {
  Pipeline p = make();
  p.utterance = tone(300, 48000);
  std::vector<LaneOutput> outputs;
  // The buffer holds 48000 samples, so a fed count of 32000 shows that the length argument is the
  // limit. The run is timed although no probe comes out.
  push_split_embedder(p, 32000, outputs); // only the first two seconds
  EXPECT_TRUE(outputs.empty());
  EXPECT_EQ(p.split_embedder.fed, 32000u);
  EXPECT_EQ(p.timings.split_embedder.count, 1u);

  p.tentative_hints = true;
  // The longer prefix continues the same utterance without a reset, and the one output comes from
  // this push.
  push_split_embedder(p, 48000, outputs);
  ASSERT_EQ(outputs.size(), 1u);
  const auto* probe = std::get_if<SpeakerProbe>(&outputs[0]);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->embedding.size(), 256u);
  EXPECT_EQ(p.timings.split_embedder.count, 2u);

  // Too little audio for an embedding: no probe even with hints on.
  reset_split_embedder(p);
  // The reset drops the position and the windows but not p.utterance, so the next push starts
  // again from the first sample.
  EXPECT_EQ(p.split_embedder.fed, 0u);
  EXPECT_TRUE(p.split_embedder.windows.empty());
  outputs.clear();
  // 1000 samples are 62.5 ms, far short of one window.
  push_split_embedder(p, 1000, outputs);
  EXPECT_TRUE(outputs.empty());
}

} // namespace
} // namespace vorma::engine
