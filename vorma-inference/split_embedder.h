// The speaker split embedder: a voice embedding of 256 values from 16 kHz
// audio, in three stages (MODELS.md, "Split embedder"): the ONNX front end
// turns samples into 80-bin filter-bank frames, the ONNX trunk turns those into
// 2560 features per frame, statistics pooling (mean and standard deviation
// over the frames) gives 5120 values, and a linear head read from "head.bin"
// maps them to the embedding.
//
//   auto loaded = load_split_embedder(batch_options, dir / "split_frontend.onnx",
//                                     dir / "split_trunk.int8.onnx", dir / "head.bin");
//   SplitEmbedder embedder = new_split_embedder(loaded->frontend, loaded->trunk, loaded->head);
//   auto one = embed_frames(embedder, samples);            // one window, stateless
//   auto so_far = split_embedder_push(embedder, utterance); // running, whole windows cached
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/session.h"

namespace vorma::inference {

inline constexpr std::size_t kTrunkFeatureDims = 2560; // features per trunk frame
inline constexpr std::size_t kHeadInputs = 5120;       // mean and std of the features
inline constexpr std::size_t kEmbeddingDims = 256;     // the head's output width
inline constexpr std::size_t kHeadWeightCount = kHeadInputs * kEmbeddingDims; // 1,310,720
inline constexpr std::uintmax_t kHeadFileBytes = (kHeadWeightCount + kEmbeddingDims) * 4;
// The running embedding is built from whole windows of one second; each window's
// own embedding is kept in a cache of the last 64 windows.
inline constexpr std::size_t kSplitWindowSamples = 16000;
inline constexpr std::size_t kWindowCacheEntries = 64;
// Fewer samples than this give no embedding (the trunk needs a few frames).
inline constexpr std::size_t kMinEmbedSamples = 1600;

// The linear head, weights re-laid input-major: the weight from input i to
// output o is at kEmbeddingDims * i + o.
struct EmbedderHead {
  std::vector<float> weights; // kHeadWeightCount
  std::vector<float> bias;    // kEmbeddingDims
  std::size_t weight_count = kHeadWeightCount;
  std::size_t output_width = kEmbeddingDims;
};

// Reads "head.bin": 256 rows of 5120 little-endian f32 (row o holds the weights
// into output o), then 256 f32 of bias, nothing else. Errors "head weights {}:
// {}" (path, the read error) and "head weights {}: {} bytes, expected {}".
vorma::Result<EmbedderHead> read_embedder_head(const std::filesystem::path& path);

// The loaded sessions and head of the `diarizer` folder.
struct SplitEmbedderModels {
  OnnxModel frontend;
  OnnxModel trunk;
  EmbedderHead head;
};

// Loads the front end, then the trunk (`load_model`; the first failure's
// display text is the error), then reads the head.
vorma::Result<SplitEmbedderModels> load_split_embedder(const SessionOptions& options,
                                                       const std::filesystem::path& frontend,
                                                       const std::filesystem::path& trunk,
                                                       const std::filesystem::path& head);

// The embedding of one whole window, cached for the live split detector.
struct WindowEmbedding {
  std::uint64_t start_sample = 0; // from the embedder's first sample since reset
  std::uint64_t samples = 0;
  std::vector<float> embedding;
};

// Per-lane embedder state: shared sessions, this lane's head copy, and the
// running state of the open utterance.
struct SplitEmbedder {
  OnnxModel frontend;
  OnnxModel trunk;
  EmbedderHead head;
  // Samples taken in but not yet part of a whole window.
  std::vector<float> pending;
  // Per-feature sum and sum of squares over every frame of the whole windows.
  std::vector<double> sum;
  std::vector<double> sum_squares;
  std::uint64_t frames = 0;
  // Samples taken in since the last reset (whole windows plus `pending`).
  std::uint64_t fed = 0;
  // The last kWindowCacheEntries window embeddings, oldest first.
  std::deque<WindowEmbedding> windows;
};

SplitEmbedder new_split_embedder(OnnxModel frontend, OnnxModel trunk, EmbedderHead head);

// The embedding of these samples alone; the running state is not touched.
// Errors: "split embedder needs at least {} samples, got {}", a run's display
// text, "split embedder: {}" for a model whose outputs do not fit MODELS.md.
vorma::Result<std::vector<float>> embed_frames(const SplitEmbedder& embedder,
                                               std::span<const float> samples);

// Takes in utterance[fed ..] (the utterance buffer so far), embeds every new
// whole window into the running sums and the window cache, and returns the
// embedding of everything taken in since the reset (whole windows and the
// pending tail), or nothing while fewer than kMinEmbedSamples were taken in.
// On an error nothing of the failing window is kept and the samples stay
// pending. An utterance shorter than what was taken in adds nothing.
vorma::Result<std::optional<std::vector<float>>>
split_embedder_push(SplitEmbedder& embedder, std::span<const float> utterance);

// Empties the pending samples and the window cache and zeroes the sums, the
// frame count and `fed`; the sessions and head stay.
void reset_split_embedder(SplitEmbedder& embedder);

} // namespace vorma::inference
