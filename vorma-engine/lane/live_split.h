// The live speaker split of a lane: while an utterance is open, a change of
// voice between the split embedder's one-second windows cuts the utterance
// there, and the piece before the cut is committed at once, so one live line
// holds one speaker. The same cut bounds an utterance to 30 s of continuous
// speech. Criterion and constants: MODELS.md, "Live split".
//
//   auto split = live_split_step(pipeline, pipeline.utterance.size(), false, outputs);
//   if (split && *split) { /* the utterance now starts at the cut */ }
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/pipeline.h"
#include "vorma-inference/split_embedder.h"

namespace vorma::engine {

// The longest piece an utterance grows to before it is cut (30 s).
inline constexpr std::uint64_t kMaxUtteranceSamples = 480000;
// Cosine distance between the voices either side that counts as a change.
inline constexpr float kSplitDistance = 0.5f;
// Whole windows needed on each side of a cut (the shortest piece, 2 s), and
// the most each side's mean voice is taken from.
inline constexpr std::size_t kSplitMinWindows = 2;
inline constexpr std::size_t kSplitMaxWindows = 3;
// How far from a window edge a cut may move to a pause, and the span before the
// length bound searched for one.
inline constexpr std::uint64_t kCutSearchSamples = 8000;
inline constexpr std::uint64_t kBoundSearchSamples = 32000;

struct SpeakerChange {
  std::uint64_t at_sample = 0; // the window edge, from the embedder's reset
  float distance = 0.0f;
};

// The first window edge where the voice changes: the mean embedding of up to
// kSplitMaxWindows windows before and after it are more than kSplitDistance
// apart, with at least kSplitMinWindows on each side, and the distance is a
// peak: not below the edge before it, nor below the edge after it. When the
// edge after cannot be judged yet (too few windows follow), only a final check
// accepts the edge. Only windows ending at or before `limit` count.
std::optional<SpeakerChange>
find_speaker_change(const std::deque<inference::WindowEmbedding>& windows, std::uint64_t limit,
                    bool final);

// Where to cut near `target`: the middle of the quietest 10 ms frame within
// [lo, hi) when it is a pause (RMS under half the span's mean RMS), else
// `target` itself.
std::uint64_t cut_at_pause(std::span<const float> utterance, std::uint64_t target, std::uint64_t lo,
                           std::uint64_t hi);

// One check of the open utterance (its first utterance_len samples). On a
// speaker change, or once the utterance holds kMaxUtteranceSamples (not on a
// final check), commits the piece before the cut (`commit_segment`), removes it
// from the utterance buffer, moves the preview position back by it, adds it to
// split_offset, resets the split embedder (its positions count from the buffer
// start), and appends `SegmentSplit` {utterance id, cut ms} and a `PreviewText`
// with the words left after the cut. A final check first feeds the embedder
// the whole utterance. True when it cut. Not in speech: false.
vorma::Result<bool> live_split_step(Pipeline& pipeline, std::uint64_t utterance_len, bool final,
                                    std::vector<LaneOutput>& outputs);

} // namespace vorma::engine
