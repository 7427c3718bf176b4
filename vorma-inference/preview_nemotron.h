// The Nemotron streaming preview decoder: a cache-aware streaming encoder fed
// one chunk of chunk_mel_frames x 160 samples at a time, its caches carried
// from chunk to chunk, and a greedy transducer over a combined decoder-joint
// model. Multilingual bundles emit language tags, which set the detected
// language and stay out of the text.
//
//   NemotronDecoder d = new_nemotron_stream(bundle);
//   if (auto ok = nemotron_stream_chunk(d, chunk); !ok) log::warn(t, "{}", ok.error().message);
//   std::string text = nemotron_text(d);
//   nemotron_reset(d);  // next utterance
//
// Tensor names are in MODELS.md.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session.h"
#include "vorma-inference/tensor.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference {

// (output name, input name): after a run each output replaces its input.
using StateNamePairs = std::vector<std::pair<std::string, std::string>>;

std::shared_ptr<const StateNamePairs>
state_name_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs);

// A f32 tensor of zeros in `dims` (one value for no dimensions).
Tensor zeros_tensor(std::span<const std::uint64_t> dims);

// The encoder's cache inputs and how its outputs feed them back.
struct NemotronEncoderState {
  NamedTensors inputs; // cache_channel, cache_time, cache_len
  std::shared_ptr<const StateNamePairs> names;
};

// cache_channel and cache_time zeros in their configured shapes, cache_len an
// i32 [1] holding 1; bound to cache_channel_out, cache_time_out, cache_len_out.
NemotronEncoderState nemotron_initial_state(const NemotronConfig& config);

// The transducer's recurrent state pair and the previous token.
struct NemotronDecoderState {
  Tensor states_1; // f32 [decoder_layers, 1, decoder_hidden]
  Tensor states_2;
  std::int32_t previous_token = 0;
};

// Zero states and blank_idx as the previous token.
NemotronDecoderState nemotron_cache_tensors(const NemotronConfig& config);

struct NemotronDecoder {
  OnnxModel preprocessor;
  OnnxModel encoder;
  OnnxModel decoder_joint;
  NemotronConfig config;
  std::shared_ptr<const TokenVocab> vocab;

  NemotronEncoderState encoder_state;
  Tensor mel_context; // f32 [1, mel_features, pre_encode_cache]: left context of the next chunk
  NemotronDecoderState decoder_state;
  std::vector<std::uint32_t> tokens;       // every emitted token, tags included
  std::vector<std::uint64_t> token_frames; // encoder frame (80 ms) of each token
  std::uint64_t frames_decoded = 0;        // encoder frames since the stream start
  std::optional<std::string> language;     // from the last language tag
  // (token id, logit bonus) for ",", ".", "?", "!" of bundles without a prompt.
  std::vector<std::pair<std::int32_t, float>> punctuation;
};

// A decoder in its initial state over the bundle's shared sessions.
NemotronDecoder new_nemotron_stream(const NemotronBundle& bundle);

// Samples of one chunk: chunk_mel_frames x 160.
std::uint64_t nemotron_chunk_samples(const NemotronDecoder& decoder);

// Decodes `samples` (a shorter last chunk is padded with zeros; a longer input
// is decoded chunk by chunk), appending tokens and updating the language. The
// decoder moves on only when every step succeeded. Returns the new tokens.
vorma::Result<std::vector<std::uint32_t>> nemotron_stream_chunk(NemotronDecoder& decoder,
                                                                std::span<const float> samples);

// The decoded text, prompt ids and language tags skipped.
std::string nemotron_text(const NemotronDecoder& decoder);

// Words of the decoded text, milliseconds from the stream start.
std::vector<WordTiming> nemotron_word_timings(const NemotronDecoder& decoder);

// Zeroes the encoder caches, the mel context and the decoder state; clears the
// tokens and the detected language.
void nemotron_reset(NemotronDecoder& decoder);

struct NemotronTranscript {
  std::string text;
  std::vector<std::uint32_t> token_ids;           // text tokens (no prompt or tags)
  std::vector<std::uint64_t> token_frame_indices; // 80 ms encoder frames
  std::optional<std::vector<WordTiming>> word_timings;
};

// Resets the decoder and decodes all of `samples` in chunks; nothing when a
// step fails. The detected language stays readable on the decoder.
std::optional<NemotronTranscript> nemotron_decode(NemotronDecoder& decoder,
                                                  std::span<const float> samples);

// The language a tag piece names: "<|en|>", "<en>" -> "en".
std::string language_of_tag(std::string_view piece);

} // namespace vorma::inference
