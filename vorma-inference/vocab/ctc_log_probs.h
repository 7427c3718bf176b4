// Per-frame CTC log-probabilities of the vocabulary bundle's two models (log-mel
// front end, CTC encoder): one pass over at most one window of audio, and the
// windowed run over any length, whose overlapping windows are stitched where the
// blank is most certain. The fast tier's batch recogniser uses the same run.
//
//   // its texts pass on to the caller
//   VORMA_ASSIGN_OR_RETURN(auto lp, ctc_log_probs_windowed(mel, encoder, samples,
//                                                          new_ctc_batch_shape(mel, encoder)));
//   batch_model.log_probs = windowed_ctc_log_probs_fn();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "vorma-core/error.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/session.h"
#include "vorma-inference/tensor.h"

namespace vorma::inference::vocab {

// Consecutive windows overlap by at least this many samples (2 s).
inline constexpr std::uint64_t kCtcMinOverlapSamples = 32000;
// One encoder frame: 80 ms.
inline constexpr std::uint64_t kCtcSamplesPerFrame = 1280;
// Frames examined for the seam, from the hop onwards.
inline constexpr std::size_t kCtcSeamSearchFrames = 25;
// Seam offset when no frame could be examined.
inline constexpr std::size_t kCtcSeamDefaultOffset = 12;
// The overlap plus one frame: the smallest window that has a hop.
inline constexpr std::uint64_t kCtcSmallestStitchedWindow = 33280;
// The encoder's mel input is padded to a multiple of this many frames.
inline constexpr std::uint64_t kCtcMelBucket = 100;

// One pass of both models over `samples` (at most one window; zero-filled to the
// window when the mel model's input length is fixed).
vorma::Result<CtcLogProbs> ctc_log_probs(const OnnxModel& mel_spectrogram,
                                         const OnnxModel& audio_encoder,
                                         std::span<const float> samples, const CtcShape& shape);

// The encoder outputs turned into the matrix of the first batch entry, trimmed to
// `encoded_length` when that is i32. Consumes the two outputs it reads.
vorma::Result<CtcLogProbs> read_ctc_log_probs(NamedTensors& encoder_outputs);

// One window's pass, as the windowed run calls it.
using CtcWindowPass = std::function<vorma::Result<CtcLogProbs>(std::span<const float>)>;

// The windowed run over any length with `pass` standing for the models: audio of
// at most `window_samples` is one pass; longer audio runs windows every hop and
// stitches them at the frame of greatest blank log-probability after each hop.
vorma::Result<CtcLogProbs> ctc_windowed_run(std::span<const float> samples,
                                            std::uint64_t window_samples,
                                            const CtcWindowPass& pass);

// `ctc_windowed_run` over the two models with the window of `shape`.
vorma::Result<CtcLogProbs> ctc_log_probs_windowed(const OnnxModel& mel_spectrogram,
                                                  const OnnxModel& audio_encoder,
                                                  std::span<const float> samples,
                                                  const CtcShape& shape);

// The hook a fast-tier `CtcBatchModel` computes its log-probabilities with.
CtcLogProbsFn windowed_ctc_log_probs_fn();

} // namespace vorma::inference::vocab
