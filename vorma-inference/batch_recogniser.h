// The batch recogniser: the full text of a finished utterance, with its token
// ids and the 80 ms encoder frame of each token. The TDT tiers run the
// preprocessor, encoder, decoder and joint over windows of the audio and stitch
// the windows' tokens at the middle of each overlap; the fast tier decodes the
// CTC log-probabilities of its vocabulary models and keeps them.
//
//   auto transcript = transcribe_windows(handles, samples);   // 16 kHz mono
//   if (!transcript) log::warn(target, "batch decode failed: {}", transcript.error().message);
//
// Runs on the calling thread. Tensor names and the window plan are in MODELS.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::inference {

// One encoder frame: 80 ms, 1280 samples at 16 kHz.
inline constexpr std::uint64_t kEncoderFrameSamples = 1280;
inline constexpr std::uint64_t kEncoderFrameMs = 80;

struct BatchTranscript {
  std::string text;
  std::vector<std::uint32_t> token_ids;
  // One per token: its encoder frame from the start of the audio.
  std::vector<std::uint64_t> token_frames;
  // The fast tier's CTC log-probabilities, for the vocabulary rescorer.
  std::optional<CtcLogProbs> ctc_log_probs;
};

// One window of the audio and the frames whose tokens it keeps.
struct BatchWindow {
  std::uint64_t start_sample = 0;
  std::uint64_t samples = 0;
  // Tokens at frames [keep_from_frame, keep_to_frame) of the whole audio come
  // from this window; the seams lie in the middle of each overlap.
  std::uint64_t keep_from_frame = 0;
  std::uint64_t keep_to_frame = UINT64_MAX;
};

// Windows of 15 s (240000 samples) every 12.8 s (160 frames), so each overlap
// is 2.2 s and every window starts on a frame. Audio of one window or less is
// one window; no samples give none.
inline constexpr std::uint64_t kBatchWindowSamples = 240000;
inline constexpr std::uint64_t kBatchHopFrames = 160;
inline constexpr std::uint64_t kBatchSeamFrames = 13; // seam: frames after a window's start
std::vector<BatchWindow> plan_batch_windows(std::uint64_t samples);

// Recognises 16 kHz mono samples. A run failure is passed on in its display
// text; malformed model outputs are described by name.
vorma::Result<BatchTranscript> transcribe_windows(const BatchHandles& handles,
                                                  std::span<const float> samples);

// Greedy CTC decoding of log-probabilities (blank last): the best token of
// each frame, repeats merged and blanks left out, each token at its first frame.
BatchTranscript ctc_greedy_transcript(CtcLogProbs log_probs, const TokenVocab& vocab);

} // namespace vorma::inference
