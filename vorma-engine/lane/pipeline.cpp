/*
 * Builds a lane's pipeline and keeps its split embedder in step with the open utterance. Feeding
 * passes the utterance from its first sample, so whoever removes samples from the front must reset
 * the embedder before the next feed. Pushing is feeding plus an optional speaker probe, and
 * clearing the progress includes that reset.
 */
#include "vorma-engine/lane/pipeline.h"

#include <algorithm>
#include <span>
#include <utility>

#include "vorma-core/log.h"

namespace vorma::engine {

namespace {
constexpr const char* kTarget = "vorma_engine::pipeline";
}

Pipeline new_pipeline(PipelineModels models) {
  auto embedder =
      inference::new_split_embedder(std::move(models.split_frontend), std::move(models.split_trunk),
                                    std::move(models.split_head));
  Pipeline p{
      .vad = inference::new_vad_state(std::move(models.vad)),
      .segmenter = SpeechSegmenter(live_segmenter_config()),
      .preview = std::nullopt,
      .split_embedder = std::move(embedder),
      .batch = std::move(models.batch),
  };
  // Appends up to this room cause no reallocation.
  p.accumulator.reserve(kAccumulatorRoom);
  return p;
}

std::optional<std::vector<float>> feed_split_embedder(Pipeline& pipeline,
                                                      std::uint64_t utterance_len) {
  const auto len =
      static_cast<std::size_t>(std::min<std::uint64_t>(utterance_len, pipeline.utterance.size()));
  const auto started = std::chrono::steady_clock::now();
  auto embedding = inference::split_embedder_push(
      pipeline.split_embedder, std::span<const float>(pipeline.utterance.data(), len));
  // Timed before the result is checked, so failed runs count too.
  pipeline.timings.split_embedder.add(std::chrono::steady_clock::now() - started);
  if (!embedding) {
    const auto total = ++pipeline.split_embedder_failures;
    if (total % 100 == 1) {
      log::warn(kTarget, "split embedder push failed (total {}): {}", total,
                embedding.error().message);
    }
    // A caller sees the same empty result for a failure as for too little audio.
    return std::nullopt;
  }
  return std::move(*embedding);
}

void push_split_embedder(Pipeline& pipeline, std::uint64_t utterance_len,
                         std::vector<LaneOutput>& outputs) {
  // Runs with hints off as well, because the live split reads the windows this fills.
  auto embedding = feed_split_embedder(pipeline, utterance_len);
  if (pipeline.tentative_hints && embedding) {
    outputs.push_back(SpeakerProbe{.embedding = std::move(*embedding)});
  }
}

void reset_split_embedder(Pipeline& pipeline) {
  inference::reset_split_embedder(pipeline.split_embedder);
}

// Leaves in_speech, the utterance samples, their id and start time, and preview_pos untouched; the
// caller sets those.
void clear_utterance_progress(Pipeline& pipeline) {
  pipeline.partial_text.clear();
  pipeline.stream_text.clear();
  pipeline.word_timings.clear();
  pipeline.splits.clear();
  pipeline.preview_words_committed = 0;
  pipeline.last_embed_at = 0;
  pipeline.split_offset = 0;
  reset_split_embedder(pipeline);
}

} // namespace vorma::engine
