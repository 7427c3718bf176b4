// The segment commit step: a finished piece of the open utterance (everything
// before a live cut, or the rest at the utterance end) becomes a
// `PendingSegment` for the live line and a `FinishedSegment` for the commit
// worker, carrying the piece's preview words, audio, voice embedding and
// language. Also the tail flush that closes an utterance.
//
//   commit_segment(pipeline, cut, split_ms, SegmentEnd::Cut, outputs);
//   auto flushed = flush_preview_tail(pipeline, outputs, end_ms);  // at SpeechEnd
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-engine/lane/lane_output.h"
#include "vorma-engine/lane/pipeline.h"

namespace vorma::engine {

inline constexpr std::uint64_t kSampleRate = 16000;

// Whole milliseconds of a sample count at 16 kHz.
constexpr std::uint64_t samples_to_ms(std::uint64_t samples) {
  return samples * 1000 / kSampleRate;
}

// Start (ms since the session start) of the open piece: the utterance start
// moved on by the samples earlier cuts took off.
std::uint64_t segment_start_ms(const Pipeline& pipeline);

// The preview words not yet committed by a cut, times relative to the open
// piece's start, and their text: the decoder's own text while nothing was cut,
// else the words joined by spaces. Empty without a decoder.
struct PreviewRemainder {
  std::string text;
  std::vector<WordTimingMs> word_timings;
};
PreviewRemainder preview_remainder(const Pipeline& pipeline);

enum class SegmentEnd {
  Cut,   // the piece ends at a cut: only words starting before it are taken
  Final, // the piece is the rest of the utterance: every remaining word
};

// Commits utterance[0 .. piece_samples) as the open piece ending at end_ms:
// appends its `PendingSegment` then its `FinishedSegment` (samples copied;
// word timings relative to the piece start) and logs the pipeline's timing
// totals. The embedding is the mean of the split embedder's whole windows
// inside the piece (the embedder is first fed up to the piece end), window
// {first window's second, window count, not ambiguous}; a piece with no whole
// window is embedded at once, window {0, 1, ambiguous}; a failing embedder
// leaves the embedding out with a warning. The utterance buffer is left as it
// is; the caller removes the piece.
void commit_segment(Pipeline& pipeline, std::uint64_t piece_samples, std::uint64_t end_ms,
                    SegmentEnd end, std::vector<LaneOutput>& outputs);

// Closes the open utterance: runs the last live split (final), then, when the
// pipeline is in speech, leaves speech, appends `SpeechEnded` {end_ms, raised
// to at least the piece start}, decodes the audio the preview has not seen in
// whole decoder windows (the last padded with zeros) and commits the rest of
// the utterance. A failing tail decode, and a failing final split, are logged
// as warnings and do not fail the flush: the audio is committed all the same.
vorma::Result<void> flush_preview_tail(Pipeline& pipeline, std::vector<LaneOutput>& outputs,
                                       std::uint64_t end_ms);

} // namespace vorma::engine
