// The per-lane state an inference worker drives: voice activity, the speech
// segmenter, the streaming preview slot, the speaker split embedder, the batch
// recogniser handles, and the buffers and counters of the open utterance. Built
// from the lane's own clone of the loaded model set.
//
//   Pipeline mic = new_pipeline(clone_pipeline_models(models));
//   mic.preview = new_preview_stream(bundle);        // live lanes only
//   push_split_embedder(mic, mic.utterance.size(), outputs);
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/voice_gate.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-inference/preview_stream.h"
#include "vorma-inference/split_embedder.h"
#include "vorma-inference/vad.h"
#include "vorma-inference/vocab/vocabulary_term.h"

namespace vorma::engine {

// Room the sample accumulator starts with: two voice activity chunks.
inline constexpr std::size_t kAccumulatorRoom = 2 * kVadChunkSamples;

// A running total of one kind of recogniser call.
struct TimingTotal {
  std::chrono::nanoseconds total{0};
  std::uint32_t count = 0;

  void add(std::chrono::nanoseconds elapsed) {
    total += elapsed;
    ++count;
  }
};

struct PipelineTimings {
  TimingTotal vad;
  TimingTotal preview;
  TimingTotal split_detector;
  TimingTotal split_embedder;
};

// A live cut made in the open utterance.
struct LiveSplit {
  std::uint64_t at_sample = 0; // from the utterance start, earlier cuts included
  float distance = 0.0f;       // speaker distance across the cut; 0 for a length cut
};

struct Pipeline {
  inference::VadState vad;
  SpeechSegmenter segmenter;
  // Empty until the live loader installs a decoder; imports never get one.
  std::optional<inference::PreviewDecoder> preview;
  inference::SplitEmbedder split_embedder;
  inference::BatchHandles batch;

  // Samples received and not yet cut into voice activity chunks.
  std::vector<float> accumulator{};
  bool in_speech = false;
  std::uint64_t utterance_id = 0;
  std::uint64_t utterance_start_ms = 0;
  // Audio of the open utterance, pre-roll included.
  std::vector<float> utterance{};
  std::string partial_text{};
  std::vector<WordTimingMs> word_timings{};
  // The decoder's text kept for the live split step.
  std::string stream_text{};
  // Cuts of the open utterance, oldest first.
  std::vector<LiveSplit> splits{};
  // Words of the preview decoder's stream already committed by cuts; the live
  // line shows only the words after them.
  std::size_t preview_words_committed = 0;
  // Utterance length at the last split embedder push.
  std::uint64_t last_embed_at = 0;
  // Samples cut off the open utterance by live splits so far.
  std::uint64_t split_offset = 0;
  std::uint64_t next_utterance_id = 0;
  std::uint64_t preview_pos = 0;
  std::uint64_t samples_processed = 0;
  bool tentative_hints = false;
  bool preview_off = false;
  std::vector<inference::vocab::VocabularyTerm> vocabulary{};
  PipelineTimings timings{};
  // Failed split embedder pushes, for the throttled warning.
  std::uint64_t split_embedder_failures = 0;
};

// A pipeline in its initial state over the lane's clone of the model set: VAD
// state zeroed over the shared session, the segmenter with
// `live_segmenter_config`, empty preview slot, split embedder
// with zero accumulators and an empty window cache, every counter 0.
Pipeline new_pipeline(PipelineModels models);

// Takes utterance[.. utterance_len] into the split embedder (timed into the
// split embedder total) and returns the running embedding, or nothing while
// too little audio was taken in or when the run failed (logged as in
// `push_split_embedder`). Adds no output.
std::optional<std::vector<float>> feed_split_embedder(Pipeline& pipeline,
                                                      std::uint64_t utterance_len);

// Takes utterance[.. utterance_len] into the split embedder (timed into the
// split embedder total) and, while tentative hints are on and an embedding
// exists, appends a `SpeakerProbe` with it. A failing embedder run is logged
// as a warning at failure totals 1, 101, 201, ... and adds no output.
void push_split_embedder(Pipeline& pipeline, std::uint64_t utterance_len,
                         std::vector<LaneOutput>& outputs);

// Clears the split embedder's pending samples, accumulators and window cache.
void reset_split_embedder(Pipeline& pipeline);

// Forgets what the open utterance had gathered: its preview texts and words,
// its cuts and the split embedder's state. A new utterance and a new session
// both start from here.
void clear_utterance_progress(Pipeline& pipeline);

} // namespace vorma::engine
