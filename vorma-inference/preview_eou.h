// The EOU streaming preview decoder of the "fast" tier: sliding windows of
// 10080 samples every 5120, each turned into log-mel frames here, run through
// a cache-aware streaming encoder whose caches are carried from window to
// window, and decoded by a greedy transducer (separate decoder and joint).
//
//   EouDecoder d = new_eou_stream(bundle);
//   auto tokens = eou_stream_chunk(d, window, offset);  // new token ids
//   std::string text = eou_text(d);
//
// Tensor names are in MODELS.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/mel.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/tensor.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference {

inline constexpr std::uint64_t kEouWindowSamples = 10080;
inline constexpr std::uint64_t kEouHopSamples = 5120;
// One encoder frame: 8 mel frames of 160 samples (80 ms).
inline constexpr std::uint64_t kEouSamplesPerEncoderFrame = 1280;

struct EouDecoder {
  OnnxModel encoder;
  OnnxModel decoder;
  OnnxModel joint;
  std::shared_ptr<const TokenVocab> vocab;
  std::shared_ptr<const LogMel> mel;
  std::int32_t blank_id = 0; // one past the vocabulary's largest id

  NamedTensors encoder_cache; // cache_channel, cache_time, cache_len
  Tensor states_1;            // the decoder's recurrent state pair (h_in, c_in)
  Tensor states_2;
  std::int32_t previous_token = 0;
  std::optional<Tensor> decoder_output; // the decoder's output for previous_token

  std::vector<std::uint32_t> tokens;
  std::vector<std::uint64_t> token_times_ms; // from the stream start
  // Samples of the stream covered by the windows given so far (process_chunk).
  std::uint64_t samples_seen = 0;

  // For callers that feed hops of new audio: the last window's final
  // (window - hop) samples, carried in front of the next hop, and the samples
  // given so far. Cleared by a reset.
  std::vector<float> context;
  std::uint64_t consumed = 0;
};

// A decoder with zero caches over the bundle's shared sessions.
EouDecoder new_eou_stream(const EouBundle& bundle);

// One sliding-window step over `window` (normally 10080 samples) that starts
// `stream_offset` samples into the stream: appends and returns the tokens of
// the window's new frames. The decoder moves on only on success.
vorma::Result<std::vector<std::uint32_t>>
eou_stream_chunk(EouDecoder& decoder, std::span<const float> window, std::uint64_t stream_offset);

// The detokenised text so far (control pieces such as "<EOU>" skipped).
std::string eou_text(const EouDecoder& decoder);

// Words so far, milliseconds from the stream start.
std::vector<WordTiming> eou_word_timings(const EouDecoder& decoder);

// Zero caches and decoder state, no tokens, nothing seen.
void eou_reset(EouDecoder& decoder);

} // namespace vorma::inference
