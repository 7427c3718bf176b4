/*
 * Turns overlapping audio windows into tokens by greedy transducer decoding. Each window becomes a
 * mel spectrogram and passes through the encoder with the caches of the window before; then the
 * joint model picks tokens frame by frame, and the decoder model runs after each token. Caches,
 * decoder states and the last decoder output carry over, so windows must arrive in stream order
 * until a reset. A window works on a copy of that state, which is stored back at the end. Text and
 * word timings are built from the collected tokens.
 */
#include "vorma-inference/preview_eou.h"

#include <algorithm>

namespace vorma::inference {

namespace {

// Bounds the token loop on one frame, which would otherwise never end if the joint model kept
// answering with something other than blank.
constexpr int kMaxSymbolsPerFrame = 10;
constexpr std::uint32_t kDefaultMelBins = 128;

// Cache pairs: encoder output -> the input it feeds at the next window.
constexpr std::pair<std::string_view, std::string_view> kCachePairs[] = {
    {"cache_channel_out", "cache_channel"},
    {"cache_time_out", "cache_time"},
    {"cache_len_out", "cache_len"}};

// Zeros in a declared input's shape, free axes taken as 1.
Tensor zeros_like_declared(const OnnxModel& model, std::string_view name, ElementType fallback) {
  // An input the model does not declare gives a single zero of the fallback type; a declared
  // element type takes priority over the fallback.
  const TensorInfo* info = model.input(name);
  std::vector<std::int64_t> dims = info ? info->dims : std::vector<std::int64_t>{1};
  // Free axes are not positive, so [1, -1, 4] becomes [1, 1, 4].
  for (auto& d : dims)
    if (d <= 0) d = 1;
  ElementType type = info && info->element_type ? *info->element_type : fallback;
  auto count = Tensor::shape_element_count(dims);
  switch (type) {
  case ElementType::I32: return Tensor::i32(dims, std::vector<std::int32_t>(count, 0));
  case ElementType::I64: return Tensor::i64(dims, std::vector<std::int64_t>(count, 0));
  default: return Tensor::zeros_f32(dims);
  }
}

std::uint32_t mel_bins_of(const OnnxModel& encoder) {
  const TensorInfo* info = encoder.input("mel");
  // The layout is [batch, bins, frames]; the default applies when the bin axis is free or the
  // shape is not three-axis.
  if (info && info->dims.size() == 3 && info->dims[1] > 0)
    return static_cast<std::uint32_t>(info->dims[1]);
  return kDefaultMelBins;
}

vorma::Result<Tensor> take_f32(NamedTensors& outputs, std::string_view name,
                               std::string_view model) {
  auto t = take_output(outputs, name);
  if (!t) return vorma::fail("eou {} missing {}", model, name);
  if (t->type() != ElementType::F32) return vorma::fail("eou {} {} is not f32", model, name);
  return std::move(*t);
}

// The decoder's state as one window sees it; copied back only on success.
struct Step {
  NamedTensors encoder_cache;
  Tensor states_1, states_2;
  std::int32_t previous_token;
  // Empty only until the first decoder run after a reset.
  std::optional<Tensor> decoder_output;
  std::vector<std::uint32_t> new_tokens;
  std::vector<std::uint64_t> new_times_ms;
};

vorma::Status run_decoder(const EouDecoder& d, Step& s, std::int32_t token) {
  NamedTensors inputs;
  insert_input(inputs, "targets", Tensor::i32({1, 1}, {token}));
  // Passed only to models that declare it; the length is 1 because one token is fed per run.
  if (d.decoder.has_input("target_length"))
    insert_input(inputs, "target_length", Tensor::i32({1}, {1}));
  insert_input(inputs, "h_in", s.states_1);
  insert_input(inputs, "c_in", s.states_2);
  auto outputs = run_model(d.decoder, std::move(inputs));
  if (!outputs) return vorma::fail("{}", outputs.error().display());
  VORMA_ASSIGN_OR_RETURN(auto out, take_f32(*outputs, "decoder", "decoder"));
  VORMA_ASSIGN_OR_RETURN(auto states_1, take_f32(*outputs, "h_out", "decoder"));
  VORMA_ASSIGN_OR_RETURN(auto states_2, take_f32(*outputs, "c_out", "decoder"));
  // Stored once all three outputs have been checked, so output, states and token always belong to
  // the same run.
  s.decoder_output = std::move(out);
  s.states_1 = std::move(states_1);
  s.states_2 = std::move(states_2);
  s.previous_token = token;
  return {};
}

} // namespace

EouDecoder new_eou_stream(const EouBundle& bundle) {
  // Positional, so the values must follow the field order of EouDecoder. The blank id is one past
  // the highest vocabulary id: ids 0 to 7 give 8, an empty vocabulary gives 0.
  EouDecoder d{bundle.streaming_encoder,
               bundle.decoder,
               bundle.joint,
               bundle.vocab,
               std::make_shared<const LogMel>(
                   LogMelConfig{.mel_bins = mel_bins_of(bundle.streaming_encoder)}),
               bundle.vocab->empty() ? 0 : bundle.vocab->rbegin()->first + 1,
               {},
               {},
               {},
               0,
               std::nullopt,
               {},
               {},
               0,
               {},
               0};
  // The empty caches and states above are not usable model inputs until this fills them with
  // zeros.
  eou_reset(d);
  return d;
}

void eou_reset(EouDecoder& d) {
  d.encoder_cache.clear();
  for (const auto& [output, input] : kCachePairs)
    insert_input(
        d.encoder_cache, std::string(input),
        zeros_like_declared(d.encoder, input,
                            input.ends_with("_len") ? ElementType::I32 : ElementType::F32));
  d.states_1 = zeros_like_declared(d.decoder, "h_in", ElementType::F32);
  d.states_2 = zeros_like_declared(d.decoder, "c_in", ElementType::F32);
  // Blank serves as the start token: with no stored output, the next window's first step feeds it
  // to the decoder.
  d.previous_token = d.blank_id;
  d.decoder_output.reset();
  d.tokens.clear();
  d.token_times_ms.clear();
  d.samples_seen = 0;
  d.context.clear();
  d.consumed = 0;
}

// `stream_offset` is the stream position of the window's first sample. Returns this window's
// tokens only; on any error `d` is left unchanged.
vorma::Result<std::vector<std::uint32_t>>
eou_stream_chunk(EouDecoder& d, std::span<const float> window, std::uint64_t stream_offset) {
  Step s{d.encoder_cache, d.states_1, d.states_2, d.previous_token, d.decoder_output, {}, {}};

  Tensor mel = d.mel->compute(window);
  // Read before `mel` is moved into the inputs.
  auto frames = mel.shape()[2];
  NamedTensors inputs = s.encoder_cache;
  insert_input(inputs, "mel", std::move(mel));
  insert_input(inputs, "mel_length", Tensor::i64({1}, {frames}));
  auto outputs = run_model(d.encoder, std::move(inputs));
  if (!outputs) return vorma::fail("{}", outputs.error().display());
  VORMA_ASSIGN_OR_RETURN(auto encoded, take_f32(*outputs, "encoder", "streaming_encoder"));
  const auto& shape = encoded.shape();
  if (shape.size() != 3)
    return vorma::fail("eou streaming_encoder output expected [1, dim, frames], got {}",
                       shape_text(shape));
  std::int64_t dim = shape[1], count = shape[2];
  // The length is optional and may be either integer type. It can only lower the count, never
  // raise it past the frames in the tensor.
  if (auto lengths = take_output(*outputs, "encoder_length")) {
    if (!lengths->i64_values().empty())
      count = std::min(count, lengths->i64_values().front());
    else if (!lengths->i32_values().empty())
      count = std::min<std::int64_t>(count, lengths->i32_values().front());
  }
  for (const auto& [output, input] : kCachePairs) {
    auto next = take_output(*outputs, output);
    if (!next) return vorma::fail("eou streaming_encoder missing {}", output);
    s.encoder_cache[std::string(input)] = std::move(*next);
  }

  // The encoder returns the frames of the window's newest audio (its first
  // frames are left context): frame j of F ends the window at (F - j) frames.
  auto window_end = stream_offset + window.size();
  auto values = encoded.f32_values();
  for (std::int64_t t = 0; t < count; ++t) {
    // Counted back from the window's end: with 3 frames, frame 0 starts three frame lengths before
    // it and frame 2 one. The clamp to 0 keeps the unsigned subtraction from wrapping.
    auto back = static_cast<std::uint64_t>(count - t) * kEouSamplesPerEncoderFrame;
    std::uint64_t frame_start = window_end > back ? window_end - back : 0;
    std::vector<float> frame(static_cast<std::size_t>(dim));
    // Gathers one column of a row-major [1, dim, frames] tensor. The stride is shape[2], not
    // `count`, which may have been lowered: with 4 frames, frame 1 reads values 1, 5, 9.
    for (std::int64_t i = 0; i < dim; ++i)
      frame[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i * shape[2] + t)];
    for (int symbol = 0; symbol < kMaxSymbolsPerFrame; ++symbol) {
      if (!s.decoder_output) VORMA_TRY(run_decoder(d, s, s.previous_token));
      // Copied because the joint call consumes it, while after a blank the next frame needs the
      // same output again.
      Tensor g = *s.decoder_output;
      auto joint_out = run_model(d.joint, {{"encoder_step", Tensor::f32({1, dim, 1}, frame)},
                                           {"decoder_step", std::move(g)}});
      if (!joint_out) return vorma::fail("{}", joint_out.error().display());
      auto decision = take_output(*joint_out, "token_id");
      if (!decision) return vorma::fail("eou joint_decision missing token_id");
      if (decision->i32_values().empty())
        return vorma::fail("eou joint_decision token_id: empty or non-i32 tensor");
      std::int32_t best = decision->i32_values().front();
      if (best == d.blank_id) break;
      s.new_tokens.push_back(static_cast<std::uint32_t>(best));
      // Multiplying first keeps the fraction: sample 8000 gives 500 ms, where dividing first gives
      // 0. Tokens of one frame share this time.
      s.new_times_ms.push_back(frame_start * 1000 / 16000);
      VORMA_TRY(run_decoder(d, s, best));
    }
  }

  // Nothing below can return an error, so the state is stored as a whole.
  d.encoder_cache = std::move(s.encoder_cache);
  d.states_1 = std::move(s.states_1);
  d.states_2 = std::move(s.states_2);
  d.previous_token = s.previous_token;
  d.decoder_output = std::move(s.decoder_output);
  d.tokens.insert(d.tokens.end(), s.new_tokens.begin(), s.new_tokens.end());
  d.token_times_ms.insert(d.token_times_ms.end(), s.new_times_ms.begin(), s.new_times_ms.end());
  return std::move(s.new_tokens);
}

std::string eou_text(const EouDecoder& d) { return detokenize(d.tokens, *d.vocab); }

std::vector<WordTiming> eou_word_timings(const EouDecoder& d) {
  std::uint64_t end_ms = d.samples_seen * 1000 / 16000;
  // The last word must not end before its token does, so the end is at least one encoder frame
  // after the last token's start.
  if (!d.token_times_ms.empty())
    end_ms = std::max(end_ms, d.token_times_ms.back() + kEouSamplesPerEncoderFrame * 1000 / 16000);
  return word_timings_from_tokens(d.tokens, d.token_times_ms, end_ms, *d.vocab);
}

} // namespace vorma::inference
