/*
 * Turns a stream of samples into tokens, text and word timings. Input is cut into fixed chunks;
 * each goes through the preprocessor to a mel, is joined to the mel context of the previous chunk,
 * passes the encoder with its caches and ends in a greedy transducer loop. A whole call works on a
 * ChunkState copy that is written back only after its last chunk succeeded, so a failure leaves
 * the decoder untouched. Text and timings are not stored but worked out on request from the token
 * list and its parallel list of frames.
 */
#include "vorma-inference/preview_nemotron.h"

#include <algorithm>

#include "vorma-core/log.h"

namespace vorma::inference {

namespace {

constexpr std::string_view kTarget = "vorma_inference::nemotron";
constexpr std::uint64_t kSamplesPerMelFrame = 160;
constexpr std::uint64_t kMsPerEncoderFrame = 80;
// Bounds the inner loop of decode_frames: a model that kept choosing tokens and never the blank
// would otherwise hold one frame forever.
constexpr int kMaxSymbolsPerFrame = 10;

std::vector<std::int64_t> signed_dims(std::span<const std::uint64_t> dims) {
  return {dims.begin(), dims.end()};
}

Tensor decoder_state_zeros(const NemotronConfig& c) {
  return Tensor::zeros_f32({static_cast<std::int64_t>(c.decoder_layers), 1,
                            static_cast<std::int64_t>(c.decoder_hidden)});
}

Tensor mel_context_zeros(const NemotronConfig& c) {
  return Tensor::zeros_f32({1, static_cast<std::int64_t>(c.mel_features),
                            static_cast<std::int64_t>(c.pre_encode_cache)});
}

// Prompt ids count whether they are the default one or any other in the dictionary, so a prompt
// the model emits by itself is also kept out of the text.
bool is_prompt_token(const NemotronConfig& c, std::uint32_t id) {
  auto signed_id = static_cast<std::int64_t>(id);
  if (c.default_prompt_id && *c.default_prompt_id == signed_id) return true;
  for (const auto& [name, prompt] : c.prompt_dictionary)
    if (prompt == signed_id) return true;
  return false;
}

bool is_language_tag(const NemotronConfig& c, std::uint32_t id) {
  return std::ranges::find(c.lang_tag_token_ids, static_cast<std::int64_t>(id)) !=
         c.lang_tag_token_ids.end();
}

// Used only when text is read out. The token list keeps prompts and tags, so frames and positions
// stay aligned.
bool is_text_token(const NemotronConfig& c, std::uint32_t id) {
  return !is_prompt_token(c, id) && !is_language_tag(c, id);
}

// Frames [from, from + count) of a [1, bins, frames] mel, zero beyond its end.
std::vector<float> mel_columns(const Tensor& mel, std::int64_t from, std::int64_t count,
                               std::int64_t bins) {
  // Starting from zeros is what pads: columns outside the mel are just not written. A mel that is
  // not three-dimensional counts as having no frames and gives all zeros. Values lie bin by bin,
  // so bin b, frame f sits at b * frames + f; asking for 4 columns from 18 of a 20-frame mel gives
  // columns 18 and 19, then two of zeros.
  std::vector<float> out(static_cast<std::size_t>(bins * count), 0.0f);
  const auto& shape = mel.shape();
  std::int64_t frames = shape.size() == 3 ? shape[2] : 0;
  auto values = mel.f32_values();
  for (std::int64_t b = 0; b < bins && b < (shape.size() == 3 ? shape[1] : 0); ++b)
    for (std::int64_t f = 0; f < count; ++f)
      if (from + f >= 0 && from + f < frames)
        out[static_cast<std::size_t>(b * count + f)] =
            values[static_cast<std::size_t>(b * frames + from + f)];
  return out;
}

// Everything one chunk changes, committed to the decoder only on success.
struct ChunkState {
  // Begins as a copy of the decoder's caches and is overwritten after each encoder run, so the
  // next chunk of the same call sees the newest ones.
  NamedTensors encoder_inputs;
  Tensor mel_context;
  NemotronDecoderState decoder_state;
  std::vector<std::uint32_t> new_tokens;
  // Runs parallel to new_tokens and counts from the stream start, not from the chunk.
  std::vector<std::uint64_t> new_frames;
  std::uint64_t frames_decoded = 0;
};

vorma::Result<Tensor> take_f32(NamedTensors& outputs, std::string_view name,
                               std::string_view model) {
  // A missing or wrongly typed output becomes an error naming model and tensor before its values
  // are read as floats.
  auto t = take_output(outputs, name);
  if (!t) return vorma::fail("nemotron {} missing {}", model, name);
  if (t->type() != ElementType::F32) return vorma::fail("nemotron {} {} is not f32", model, name);
  return std::move(*t);
}

// One greedy transducer pass over the encoder frames of a chunk.
vorma::Status decode_frames(const NemotronDecoder& d, const Tensor& encoded, std::int64_t valid,
                            ChunkState& s) {
  const auto& shape = encoded.shape();
  if (shape.size() != 3)
    return vorma::fail("nemotron encoder output expected [1, dim, frames], got {}",
                       shape_text(shape));
  // Only the frames the encoder reports as valid are decoded. The row stride below must remain
  // shape[2], the full width, even when fewer frames are used.
  std::int64_t dim = shape[1], frames = std::min(shape[2], valid);
  auto values = encoded.f32_values();
  bool feeds_length = d.decoder_joint.has_input("target_length");
  for (std::int64_t t = 0; t < frames; ++t) {
    // One frame is a column of the [1, dim, frames] tensor, so its values are shape[2] apart: with
    // 2 frames, frame 1 is made of values 1, 3, 5 and so on.
    std::vector<float> frame(static_cast<std::size_t>(dim));
    for (std::int64_t i = 0; i < dim; ++i)
      frame[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(i * shape[2] + t)];
    // The same frame is offered again after each emitted token, now with the new state and
    // previous token, until the blank wins or the limit is reached. One frame can thus yield
    // several tokens.
    for (int symbol = 0; symbol < kMaxSymbolsPerFrame; ++symbol) {
      NamedTensors inputs;
      insert_input(inputs, "encoder_step", Tensor::f32({1, dim, 1}, frame));
      insert_input(inputs, "targets", Tensor::i32({1, 1}, {s.decoder_state.previous_token}));
      if (feeds_length) insert_input(inputs, "target_length", Tensor::i32({1}, {1}));
      insert_input(inputs, "h_in", s.decoder_state.states_1);
      insert_input(inputs, "c_in", s.decoder_state.states_2);
      auto outputs = run_model(d.decoder_joint, std::move(inputs));
      if (!outputs) return vorma::fail("{}", outputs.error().display());
      VORMA_ASSIGN_OR_RETURN(auto logits, take_f32(*outputs, "logits", "decoder_joint"));
      std::vector<float> scores(logits.f32_values().begin(), logits.f32_values().end());
      if (scores.empty()) return vorma::fail("nemotron decoder_joint logits is empty");
      // The bonus shifts the scores before the choice, so it can also beat the blank: a mark at
      // 4.5 against a blank at 5.0 becomes 5.5 and is emitted. Ids beyond the logits are skipped.
      for (const auto& [id, bonus] : d.punctuation)
        if (id >= 0 && static_cast<std::size_t>(id) < scores.size())
          scores[static_cast<std::size_t>(id)] += bonus;
      // On equal scores the first one wins, that is the lowest id.
      auto best = static_cast<std::int32_t>(std::ranges::max_element(scores) - scores.begin());
      // Leaves before the new states are taken: a blank changes neither the recurrent state nor
      // the previous token, and the next frame starts from the last real token.
      if (best == d.config.blank_idx) break;
      VORMA_ASSIGN_OR_RETURN(auto states_1, take_f32(*outputs, "h_out", "decoder_joint"));
      VORMA_ASSIGN_OR_RETURN(auto states_2, take_f32(*outputs, "c_out", "decoder_joint"));
      s.decoder_state = {std::move(states_1), std::move(states_2), best};
      s.new_tokens.push_back(static_cast<std::uint32_t>(best));
      // frames_decoded is raised only after the loop, so here it is still the chunk's first frame.
      // With 2 frames a chunk, frame 0 of the third chunk is recorded as 4.
      s.new_frames.push_back(s.frames_decoded + static_cast<std::uint64_t>(t));
    }
  }
  // The clamp matters because a negative length would turn into a huge unsigned count. Silent
  // frames are counted too, which keeps later token times right.
  s.frames_decoded += static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
  return {};
}

// Preprocessor, encoder with its caches, transducer: one chunk of at most
// chunk_mel_frames x 160 samples.
vorma::Status run_chunk(const NemotronDecoder& d, std::span<const float> samples, ChunkState& s) {
  const auto& c = d.config;
  auto chunk_samples = static_cast<std::int64_t>(c.chunk_mel_frames * kSamplesPerMelFrame);
  // Zero-filled to the full chunk, so a short last piece is padded at the end. The length given to
  // the preprocessor is the full chunk as well, which makes the padding count as audio.
  std::vector<float> audio(static_cast<std::size_t>(chunk_samples), 0.0f);
  std::copy_n(samples.begin(), std::min<std::size_t>(samples.size(), audio.size()), audio.begin());

  auto pre = run_model(d.preprocessor,
                       {{"audio_signal", Tensor::f32({1, chunk_samples}, std::move(audio))},
                        {"audio_length", Tensor::i64({1}, {chunk_samples})}});
  if (!pre) return vorma::fail("{}", pre.error().display());
  VORMA_ASSIGN_OR_RETURN(auto mel, take_f32(*pre, "mel", "preprocessor"));

  // Encoder input: the kept left context, then this chunk's frames, fitted to
  // total_mel_frames (the newest frames kept when it is shorter).
  auto bins = static_cast<std::int64_t>(c.mel_features);
  auto context_frames = static_cast<std::int64_t>(c.pre_encode_cache);
  auto chunk_frames = static_cast<std::int64_t>(c.chunk_mel_frames);
  auto joined_frames = context_frames + chunk_frames;
  std::vector<float> joined(static_cast<std::size_t>(bins * joined_frames), 0.0f);
  // Cut or zero-padded to exactly chunk_frames, whatever number of frames the preprocessor
  // returned.
  auto fresh = mel_columns(mel, 0, chunk_frames, bins);
  auto context = s.mel_context.f32_values();
  // Both parts have to be copied bin by bin, since each bin's row grows from chunk_frames to
  // joined_frames. With 4 context and 16 chunk frames, a row holds the context in columns 0 to 3
  // and the new frames in 4 to 19.
  for (std::int64_t b = 0; b < bins; ++b) {
    for (std::int64_t f = 0; f < context_frames; ++f)
      if (static_cast<std::size_t>(b * context_frames + f) < context.size())
        joined[static_cast<std::size_t>(b * joined_frames + f)] =
            context[static_cast<std::size_t>(b * context_frames + f)];
    for (std::int64_t f = 0; f < chunk_frames; ++f)
      joined[static_cast<std::size_t>(b * joined_frames + context_frames + f)] =
          fresh[static_cast<std::size_t>(b * chunk_frames + f)];
  }
  Tensor joined_mel = Tensor::f32({1, bins, joined_frames}, joined);
  auto total = static_cast<std::int64_t>(c.total_mel_frames);
  // A total of 0 means no fixed length: the encoder gets all joined frames.
  if (total == 0) total = joined_frames;
  // A shorter call keeps the newest frames; a longer one is zero-padded at the end.
  std::int64_t first = total < joined_frames ? joined_frames - total : 0;
  Tensor encoder_mel = Tensor::f32({1, bins, total}, mel_columns(joined_mel, first, total, bins));

  // A copy, because the map is given away to the run while the caches in s have to stay until
  // their replacements arrive.
  NamedTensors inputs = s.encoder_inputs;
  insert_input(inputs, "mel", std::move(encoder_mel));
  insert_input(inputs, "mel_length", Tensor::i64({1}, {total}));
  if (d.encoder.has_input("prompt_id") && c.default_prompt_id)
    insert_input(inputs, "prompt_id", Tensor::i32({1}, {*c.default_prompt_id}));
  auto outputs = run_model(d.encoder, std::move(inputs));
  if (!outputs) return vorma::fail("{}", outputs.error().display());
  VORMA_ASSIGN_OR_RETURN(auto encoded, take_f32(*outputs, "encoder", "encoder"));
  // Without a reported length all frames count as valid. The length is accepted as either i64 or
  // i32.
  std::int64_t valid = encoded.shape().size() == 3 ? encoded.shape()[2] : 0;
  if (auto lengths = take_output(*outputs, "encoder_length")) {
    if (!lengths->i64_values().empty())
      valid = lengths->i64_values().front();
    else if (!lengths->i32_values().empty())
      valid = lengths->i32_values().front();
  }
  // Each cache output takes the place of its input for the next chunk. A missing one is an error,
  // since going on with a stale cache would put the stream out of step.
  for (const auto& [output, input] : *d.encoder_state.names) {
    auto next = take_output(*outputs, output);
    if (!next) return vorma::fail("nemotron encoder missing {}", output);
    s.encoder_inputs[input] = std::move(*next);
  }
  // The last context_frames columns of the joined mel, here 16 to 19 of 20. Taking them from the
  // joined mel and not from the new frames also works when a chunk is shorter than the context:
  // older context then fills the gap.
  s.mel_context = Tensor::f32({1, bins, context_frames},
                              mel_columns(joined_mel, chunk_frames, context_frames, bins));
  return decode_frames(d, encoded, valid, s);
}

} // namespace

std::shared_ptr<const StateNamePairs>
state_name_pairs(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  // The views are copied into owned strings, so the list may outlive the arguments; decoders
  // copied from one another share it.
  auto out = std::make_shared<StateNamePairs>();
  for (const auto& [output, input] : pairs)
    out->emplace_back(output, input);
  return out;
}

Tensor zeros_tensor(std::span<const std::uint64_t> dims) {
  return Tensor::zeros_f32(signed_dims(dims));
}

NemotronEncoderState nemotron_initial_state(const NemotronConfig& config) {
  NemotronEncoderState state;
  insert_input(state.inputs, "cache_channel", zeros_tensor(config.cache_channel_shape));
  insert_input(state.inputs, "cache_time", zeros_tensor(config.cache_time_shape));
  insert_input(state.inputs, "cache_len", Tensor::i32({1}, {1}));
  state.names = state_name_pairs({{"cache_channel_out", "cache_channel"},
                                  {"cache_time_out", "cache_time"},
                                  {"cache_len_out", "cache_len"}});
  return state;
}

// With no token emitted yet, the blank serves as the previous token for the first decision.
NemotronDecoderState nemotron_cache_tensors(const NemotronConfig& config) {
  return {decoder_state_zeros(config), decoder_state_zeros(config), config.blank_idx};
}

NemotronDecoder new_nemotron_stream(const NemotronBundle& bundle) {
  // Filled by position, so the values must follow the field order of NemotronDecoder; a field
  // added in the middle there needs its value here in the same place.
  NemotronDecoder d{bundle.preprocessor,
                    bundle.encoder,
                    bundle.decoder_joint,
                    clone_nemotron_config(*bundle.config),
                    bundle.vocab,
                    nemotron_initial_state(*bundle.config),
                    mel_context_zeros(*bundle.config),
                    nemotron_cache_tensors(*bundle.config),
                    {},
                    {},
                    0,
                    std::nullopt,
                    {}};
  // English bundles (no prompt) under-produce punctuation in short chunks; its
  // pieces get a small bonus at every decision.
  if (!d.config.default_prompt_id) {
    for (std::string_view mark : {",", ".", "?", "!"})
      if (auto id = piece_id(*d.vocab, mark)) d.punctuation.emplace_back(*id, 1.0f);
  }
  return d;
}

std::uint64_t nemotron_chunk_samples(const NemotronDecoder& decoder) {
  return decoder.config.chunk_mel_frames * kSamplesPerMelFrame;
}

vorma::Result<std::vector<std::uint32_t>> nemotron_stream_chunk(NemotronDecoder& decoder,
                                                                std::span<const float> samples) {
  // The working copy for the whole call. If the third chunk fails, the tokens and caches of the
  // first two are dropped with it, and the caller may give the same samples again.
  ChunkState s{decoder.encoder_state.inputs, decoder.mel_context, decoder.decoder_state, {}, {},
               decoder.frames_decoded};
  auto chunk = static_cast<std::size_t>(nemotron_chunk_samples(decoder));
  // A step of 0 would keep the loop below at the first sample forever.
  if (chunk == 0) return vorma::fail("nemotron chunk_mel_frames is 0");
  // With chunks of 2560, 6000 samples run as 2560, 2560 and 880. Empty input runs nothing and
  // succeeds with no tokens.
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    VORMA_TRY(run_chunk(decoder, samples.subspan(at, std::min(chunk, samples.size() - at)), s));
  }
  // From here on no model runs, so the caches, states, tokens and frames move together.
  decoder.encoder_state.inputs = std::move(s.encoder_inputs);
  decoder.mel_context = std::move(s.mel_context);
  decoder.decoder_state = std::move(s.decoder_state);
  decoder.frames_decoded = s.frames_decoded;
  for (std::size_t i = 0; i < s.new_tokens.size(); ++i) {
    auto id = s.new_tokens[i];
    // The two lists must grow together: text_tokens reads them by the same index.
    decoder.tokens.push_back(id);
    decoder.token_frames.push_back(s.new_frames[i]);
    // The latest tag wins. A tag id without a vocabulary entry leaves the language as it was.
    if (is_language_tag(decoder.config, id)) {
      auto piece = decoder.vocab->find(static_cast<std::int32_t>(id));
      if (piece != decoder.vocab->end()) decoder.language = language_of_tag(piece->second);
    }
  }
  // The move is needed: new_tokens is a member of s, which a return would otherwise copy.
  return std::move(s.new_tokens);
}

namespace {

// Filters both lists in one pass, so a kept token keeps its own frame.
void text_tokens(const NemotronDecoder& d, std::vector<std::uint32_t>& ids,
                 std::vector<std::uint64_t>& frames) {
  for (std::size_t i = 0; i < d.tokens.size(); ++i) {
    if (!is_text_token(d.config, d.tokens[i])) continue;
    ids.push_back(d.tokens[i]);
    frames.push_back(d.token_frames[i]);
  }
}

} // namespace

std::string nemotron_text(const NemotronDecoder& decoder) {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> frames;
  text_tokens(decoder, ids, frames);
  // The whole token list is joined anew on each call, so the cost grows with the stream.
  return detokenize(ids, *decoder.vocab);
}

std::vector<WordTiming> nemotron_word_timings(const NemotronDecoder& decoder) {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> frames;
  text_tokens(decoder, ids, frames);
  std::vector<std::uint64_t> times;
  for (auto f : frames)
    times.push_back(f * kMsPerEncoderFrame);
  // Frames 4 and 6 become 320 and 480 ms. The time decoded so far is passed as the end of the
  // audio, which closes the last word.
  return word_timings_from_tokens(ids, times, decoder.frames_decoded * kMsPerEncoderFrame,
                                  *decoder.vocab);
}

// Only what the stream changed is put back. Sessions, config, vocabulary and punctuation bonuses
// stay, so the decoder can be used again at once.
void nemotron_reset(NemotronDecoder& decoder) {
  decoder.encoder_state = nemotron_initial_state(decoder.config);
  decoder.mel_context = mel_context_zeros(decoder.config);
  decoder.decoder_state = nemotron_cache_tensors(decoder.config);
  decoder.tokens.clear();
  decoder.token_frames.clear();
  decoder.frames_decoded = 0;
  decoder.language.reset();
}

std::optional<NemotronTranscript> nemotron_decode(NemotronDecoder& decoder,
                                                  std::span<const float> samples) {
  nemotron_reset(decoder);
  // The error itself goes only to the debug log. As the chunks are not committed on failure, the
  // decoder is then left in its reset state, with no tokens.
  if (auto decoded = nemotron_stream_chunk(decoder, samples); !decoded) {
    log::debug(kTarget, "nemotron decode failed: {}", decoded.error().message);
    return std::nullopt;
  }
  NemotronTranscript transcript;
  text_tokens(decoder, transcript.token_ids, transcript.token_frame_indices);
  transcript.text = detokenize(transcript.token_ids, *decoder.vocab);
  transcript.word_timings = nemotron_word_timings(decoder);
  return transcript;
}

std::string language_of_tag(std::string_view piece) {
  std::string out;
  // Drops the marks wherever they stand and keeps everything else, so "<|pt-BR|>" gives "pt-BR".
  for (char c : piece)
    if (c != '<' && c != '>' && c != '|') out.push_back(c);
  return out;
}

} // namespace vorma::inference
