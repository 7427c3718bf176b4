/*
 * Turns audio samples into token ids, the frame of each token and text, by one of two routes
 * chosen in transcribe_windows. The TDT route cuts the audio into overlapping windows; each goes
 * through preprocessor and encoder, then a frame-by-frame loop lets the joint choose tokens while
 * the decoder carries state from one token to the next. Seams shared by neighbouring windows
 * decide which of them supplies a token in the overlap. The CTC route picks the best token per
 * frame from log-probabilities that a hook supplies. The first failing step ends the call with its
 * error, so no partial transcript is returned.
 */
#include "vorma-inference/batch_recogniser.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "vorma-inference/session.h"
#include "vorma-inference/tensor.h"

namespace vorma::inference {
namespace {

// A one-element integer tensor of the type the model declares for `name`
// (i64 when it declares none it knows).
Tensor integer_input(const TensorInfo* info, std::int64_t value) {
  if (info != nullptr && info->element_type == ElementType::I32) {
    return Tensor::i32({1}, {static_cast<std::int32_t>(value)});
  }
  return Tensor::i64({1}, {value});
}

// The first value of an integer output.
std::optional<std::int64_t> first_integer(const Tensor& tensor) {
  // An empty tensor or one of another type gives nullopt, which callers treat either as an error
  // or as a reason to keep a default.
  if (tensor.type() == ElementType::I32 && !tensor.i32_values().empty()) {
    return tensor.i32_values()[0];
  }
  if (tensor.type() == ElementType::I64 && !tensor.i64_values().empty()) {
    return tensor.i64_values()[0];
  }
  return std::nullopt;
}

vorma::Result<NamedTensors> run(const OnnxModel& model, NamedTensors inputs) {
  auto outputs = run_model(model, std::move(inputs));
  if (!outputs) return vorma::fail(outputs.error().display());
  return std::move(*outputs);
}

// Moves the named tensor out of the outputs; a missing one becomes an error naming both the model
// and the tensor.
vorma::Result<Tensor> take(NamedTensors& outputs, std::string_view model, std::string_view name) {
  auto tensor = take_output(outputs, name);
  if (!tensor) return vorma::fail("{} output missing {}", model, name);
  return std::move(*tensor);
}

// The encoder's view of one window: [1, hidden, frames] and the frames that hold audio.
struct EncodedWindow {
  Tensor encoded;
  std::uint64_t hidden = 0;
  std::uint64_t frames = 0; // the tensor's time axis
  std::uint64_t valid = 0;  // frames covering the window's audio
};

vorma::Result<EncodedWindow> encode_window(const TdtBatchModel& model,
                                           std::span<const float> audio) {
  const TensorInfo* signal = model.preprocessor.input("audio_signal");
  // A copy, because the samples are only borrowed, while this buffer may grow below and is then
  // moved into the tensor.
  std::vector<float> values(audio.begin(), audio.end());
  // A preprocessor of fixed length takes the tail zero-filled.
  if (signal != nullptr && signal->dims.size() >= 2 && signal->dims[1] > 0 &&
      values.size() < static_cast<std::size_t>(signal->dims[1])) {
    values.resize(static_cast<std::size_t>(signal->dims[1]), 0.0f);
  }
  NamedTensors pre_inputs;
  // Read before the move in the next call, where the size of the moved vector could no longer be
  // relied on.
  auto length = static_cast<std::int64_t>(values.size());
  insert_input(pre_inputs, "audio_signal", Tensor::f32({1, length}, std::move(values)));
  if (const TensorInfo* info = model.preprocessor.input("audio_length")) {
    // The length given is that of the real audio, not of the zero-filled buffer, so the model can
    // tell sound from filling.
    insert_input(pre_inputs, "audio_length",
                 integer_input(info, static_cast<std::int64_t>(audio.size())));
  }
  VORMA_ASSIGN_OR_RETURN(auto pre, run(model.preprocessor, std::move(pre_inputs)));
  VORMA_ASSIGN_OR_RETURN(auto mel, take(pre, "preprocessor", "mel"));
  if (mel.shape().size() != 3) {
    return vorma::fail("preprocessor mel expected [1, bins, frames], got {}",
                       shape_text(mel.shape()));
  }
  // The whole time axis is the default; an optional mel_length output replaces it when it holds an
  // integer.
  std::int64_t mel_frames = mel.shape()[2];
  if (auto mel_length = take_output(pre, "mel_length")) {
    if (auto n = first_integer(*mel_length)) mel_frames = *n;
  }

  NamedTensors enc_inputs;
  insert_input(enc_inputs, "mel", std::move(mel));
  if (const TensorInfo* info = model.encoder.input("mel_length")) {
    insert_input(enc_inputs, "mel_length", integer_input(info, mel_frames));
  }
  VORMA_ASSIGN_OR_RETURN(auto enc, run(model.encoder, std::move(enc_inputs)));
  VORMA_ASSIGN_OR_RETURN(auto encoded, take(enc, "encoder", "encoder"));
  // A reference into the tensor, so it may be read only until encoded is moved away at the end.
  const auto& shape = encoded.shape();
  if (encoded.type() != ElementType::F32 || shape.size() != 3 || shape[0] != 1 ||
      shape[1] != static_cast<std::int64_t>(model.config.encoder_hidden) || shape[2] < 0) {
    return vorma::fail("encoder output expected f32 [1, {}, T], got {} {}",
                       model.config.encoder_hidden, element_type_name(encoded.type()),
                       shape_text(shape));
  }
  EncodedWindow out;
  out.hidden = static_cast<std::uint64_t>(shape[1]);
  out.frames = static_cast<std::uint64_t>(shape[2]);
  out.valid = out.frames;
  if (auto enc_length = take_output(enc, "encoder_length")) {
    // A missing, empty or negative length leaves all frames valid. A larger one is cut to the time
    // axis: 200 reported for 188 frames gives 188, which keeps encoder_step within the tensor.
    if (auto n = first_integer(*enc_length); n && *n >= 0) {
      out.valid = std::min(out.frames, static_cast<std::uint64_t>(*n));
    }
  }
  out.encoded = std::move(encoded);
  return out;
}

// The decoder's output for the previous token, and its recurrent state.
struct DecoderStep {
  Tensor output;
  Tensor h;
  Tensor c;
};

// Takes the state by value and consumes its h and c; its output field is ignored. The result holds
// the new output together with the h and c to pass in for the following token.
vorma::Result<DecoderStep> run_decoder(const TdtBatchModel& model, std::int64_t token,
                                       DecoderStep state) {
  NamedTensors inputs;
  const TensorInfo* targets = model.decoder.input("targets");
  // Unlike integer_input, this falls back to i32 when the type is not declared as i64.
  if (targets != nullptr && targets->element_type == ElementType::I64) {
    insert_input(inputs, "targets", Tensor::i64({1, 1}, {token}));
  } else {
    insert_input(inputs, "targets", Tensor::i32({1, 1}, {static_cast<std::int32_t>(token)}));
  }
  // Fed only when declared: an undeclared input makes the run fail, and so does leaving out a
  // declared one.
  if (model.decoder_has_target_length) {
    insert_input(inputs, "target_length", Tensor::i32({1}, {1}));
  }
  insert_input(inputs, "h_in", std::move(state.h));
  insert_input(inputs, "c_in", std::move(state.c));
  VORMA_ASSIGN_OR_RETURN(auto outputs, run(model.decoder, std::move(inputs)));
  DecoderStep next;
  for (auto [slot, name] : {std::pair{&next.output, "decoder"}, std::pair{&next.h, "h_out"},
                            std::pair{&next.c, "c_out"}}) {
    VORMA_ASSIGN_OR_RETURN(auto tensor, take(outputs, "decoder", name));
    *slot = std::move(tensor);
  }
  return next;
}

DecoderStep initial_decoder_state(const TdtConfig& config) {
  std::vector<std::int64_t> shape{static_cast<std::int64_t>(config.decoder_layers), 1,
                                  static_cast<std::int64_t>(config.decoder_hidden)};
  return DecoderStep{Tensor{}, Tensor::zeros_f32(shape), Tensor::zeros_f32(shape)};
}

// Column `frame` of the encoder output, as [1, hidden, 1].
Tensor encoder_step(const EncodedWindow& window, std::uint64_t frame) {
  // The values lie channel by channel, each with all its frames in a row. With 188 frames, channel
  // 2 at frame 5 is at 2 * 188 + 5 = 381.
  auto all = window.encoded.f32_values();
  std::vector<float> column(window.hidden);
  for (std::uint64_t c = 0; c < window.hidden; ++c)
    column[c] = all[c * window.frames + frame];
  return Tensor::f32({1, static_cast<std::int64_t>(window.hidden), 1}, std::move(column));
}

struct JointDecision {
  std::int64_t token = 0;
  std::int64_t duration_index = 0;
};

// The decoder output is only borrowed, since the same one serves every joint run until a token is
// emitted. Both results are required, and each is read from its tensor's first value.
vorma::Result<JointDecision> run_joint(const TdtBatchModel& model, Tensor encoder_column,
                                       const Tensor& decoder_output) {
  NamedTensors inputs;
  insert_input(inputs, "encoder_step", std::move(encoder_column));
  insert_input(inputs, "decoder_step", decoder_output);
  VORMA_ASSIGN_OR_RETURN(auto outputs, run(model.joint, std::move(inputs)));
  VORMA_ASSIGN_OR_RETURN(auto token, take(outputs, "joint", "token_id"));
  VORMA_ASSIGN_OR_RETURN(auto duration, take(outputs, "joint", "duration"));
  auto token_value = first_integer(token);
  auto duration_value = first_integer(duration);
  if (!token_value) return vorma::fail("joint token_id: empty or non-integer tensor");
  if (!duration_value) return vorma::fail("joint duration: empty or non-integer tensor");
  return JointDecision{*token_value, *duration_value};
}

struct WindowTokens {
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> frames; // within the window
};

// Greedy TDT decoding of one window's frames before `stop`. `start` is the
// decoder's output for the blank on a zero state, which every window begins
// from. The decoder moves on to an emitted token only when the joint next needs
// it, so the token that ends a window costs no decoder run.
vorma::Result<WindowTokens> decode_window(const TdtBatchModel& model, const EncodedWindow& window,
                                          std::uint64_t stop, const DecoderStep& start) {
  const TdtConfig& config = model.config;
  WindowTokens out;
  // A copy, so the caller's start state stays intact for the next window.
  DecoderStep decoder = start;
  std::optional<std::int64_t> pending_token;
  const std::uint64_t end = std::min(window.valid, stop);
  std::uint64_t frame = 0;
  std::uint64_t at_this_frame = 0;
  // Reaching max_tokens ends the window without an error. The count includes overlap tokens that
  // transcribe_tdt later drops.
  while (frame < end && out.ids.size() < config.max_tokens) {
    if (pending_token) {
      VORMA_ASSIGN_OR_RETURN(decoder, run_decoder(model, *pending_token, std::move(decoder)));
      pending_token.reset();
    }
    VORMA_ASSIGN_OR_RETURN(auto decision,
                           run_joint(model, encoder_step(window, frame), decoder.output));
    // The joint gives an index into config.durations, not a number of frames, so it is checked
    // before the lookup.
    if (decision.duration_index < 0 ||
        static_cast<std::uint64_t>(decision.duration_index) >= config.durations.size()) {
      return vorma::fail("joint duration index {} outside the {} durations",
                         decision.duration_index, config.durations.size());
    }
    std::uint32_t advance = config.durations[static_cast<std::size_t>(decision.duration_index)];
    bool blank = decision.token == config.blank_id;
    if (!blank) {
      // The upper bound lets run_decoder narrow the token to i32 without changing it.
      if (decision.token < 0 || decision.token > INT32_MAX) {
        return vorma::fail("joint token id {} out of range", decision.token);
      }
      out.ids.push_back(static_cast<std::uint32_t>(decision.token));
      out.frames.push_back(frame);
      // Counted before the limit is tested with a strict comparison, so a limit of 10 lets 11
      // tokens through at one frame before the move is forced.
      ++at_this_frame;
      pending_token = decision.token;
    }
    // A blank always moves on; so does a frame that has given too many tokens.
    if (advance == 0 && (blank || at_this_frame > config.max_symbols_per_frame)) advance = 1;
    // With no advance the same frame goes to the joint again, now with the decoder moved on by the
    // new token. An advance of 2 from frame 3 goes to frame 5, so frame 4 is never looked at.
    if (advance > 0) {
      frame += advance;
      at_this_frame = 0;
    }
  }
  return out;
}

vorma::Result<BatchTranscript> transcribe_tdt(const TdtBatchModel& model,
                                              std::span<const float> samples) {
  BatchTranscript transcript;
  std::optional<DecoderStep> start;
  for (const BatchWindow& window : plan_batch_windows(samples.size())) {
    VORMA_ASSIGN_OR_RETURN(
        auto encoded, encode_window(model, samples.subspan(window.start_sample, window.samples)));
    // Run once, for the first window; later windows reuse the result.
    if (!start) {
      VORMA_ASSIGN_OR_RETURN(
          start, run_decoder(model, model.config.blank_id, initial_decoder_state(model.config)));
    }
    // Greedy decoding runs left to right, so the frames past this window's
    // seam, whose tokens the next window gives, need not be decoded here.
    const std::uint64_t first_frame = window.start_sample / kEncoderFrameSamples;
    // Turns the seam into a frame within the window: the second window starts at frame 160 and
    // keeps up to 333, so it stops at 173. For the last window only its valid frames set the end.
    const std::uint64_t stop =
        window.keep_to_frame == UINT64_MAX ? UINT64_MAX : window.keep_to_frame - first_frame;
    VORMA_ASSIGN_OR_RETURN(auto tokens, decode_window(model, encoded, stop, *start));
    for (std::size_t i = 0; i < tokens.ids.size(); ++i) {
      std::uint64_t frame = first_frame + tokens.frames[i];
      // Drops the tokens before the seam, which the previous window has given. In the second
      // window, local frame 12 is 172 and is dropped, while local frame 13 is 173 and is kept.
      if (frame < window.keep_from_frame || frame >= window.keep_to_frame) continue;
      transcript.token_ids.push_back(tokens.ids[i]);
      transcript.token_frames.push_back(frame);
    }
  }
  // Spelled from the joined list, so a word whose tokens lie on both sides of a seam is not
  // spelled in two parts.
  transcript.text = detokenize(transcript.token_ids, model.vocab);
  return transcript;
}

} // namespace

std::vector<BatchWindow> plan_batch_windows(std::uint64_t samples) {
  std::vector<BatchWindow> windows;
  if (samples == 0) return windows;
  constexpr std::uint64_t hop = kBatchHopFrames * kEncoderFrameSamples;
  for (std::uint64_t k = 0;; ++k) {
    BatchWindow window;
    window.start_sample = k * hop;
    // The subtraction cannot wrap: another window is begun only when the one before ended short of
    // the audio, and the hop is shorter than a window.
    window.samples = std::min(kBatchWindowSamples, samples - window.start_sample);
    window.keep_from_frame = k == 0 ? 0 : k * kBatchHopFrames + kBatchSeamFrames;
    // Audio of 444800 samples ends exactly with the second window, 204800 + 240000, so that one is
    // last. One more sample brings a third window of 35201 samples.
    bool last = window.start_sample + kBatchWindowSamples >= samples;
    // The same sum as keep_from_frame of the next window, so the kept ranges meet with no gap or
    // overlap: 160 + 13 = 173 for the first seam.
    window.keep_to_frame = last ? UINT64_MAX : (k + 1) * kBatchHopFrames + kBatchSeamFrames;
    windows.push_back(window);
    if (last) break;
  }
  return windows;
}

BatchTranscript ctc_greedy_transcript(CtcLogProbs log_probs, const TokenVocab& vocab) {
  BatchTranscript transcript;
  if (log_probs.vocab_size > 0) {
    // Limits the count to complete rows actually present, whatever the frames field claims. The
    // check above keeps the division from being by zero.
    std::size_t frames = std::min(log_probs.frames, log_probs.values.size() / log_probs.vocab_size);
    std::size_t blank = log_probs.vocab_size - 1;
    // Starting from blank lets a token at the very first frame count as new.
    std::size_t previous = blank;
    for (std::size_t f = 0; f < frames; ++f) {
      auto row = log_probs.row(f);
      // Equal scores go to the lowest id.
      auto best = static_cast<std::size_t>(std::max_element(row.begin(), row.end()) - row.begin());
      if (best != blank && best != previous) {
        transcript.token_ids.push_back(static_cast<std::uint32_t>(best));
        transcript.token_frames.push_back(f);
      }
      // Blanks are remembered too, so a token after a blank counts again: best ids 0 0 3 0 with
      // blank 3 give token 0 at frames 0 and 3.
      previous = best;
    }
  }
  transcript.text = detokenize(transcript.token_ids, vocab);
  // Moved last, as the loop reads its rows; it is kept even when no token was found.
  transcript.ctc_log_probs = std::move(log_probs);
  return transcript;
}

vorma::Result<BatchTranscript> transcribe_windows(const BatchHandles& handles,
                                                  std::span<const float> samples) {
  if (const TdtBatchModel* tdt = handles.tdt()) {
    // Empty audio is a success with an empty transcript, and no model is run.
    if (samples.empty()) return BatchTranscript{};
    return transcribe_tdt(*tdt, samples);
  }
  const CtcBatchModel& ctc = *handles.ctc();
  if (!ctc.log_probs) return vorma::fail("CTC log-probabilities are not available");
  // The hook gets the samples whole, without windows and even when empty, and its error is passed
  // on unchanged.
  VORMA_ASSIGN_OR_RETURN(auto log_probs, ctc.log_probs(ctc, samples));
  return ctc_greedy_transcript(std::move(log_probs), ctc.vocab);
}

} // namespace vorma::inference
