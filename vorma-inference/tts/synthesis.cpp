/*
 * Turns text into audio frames with the models of a voice pack. `synthesize` prepares the text and
 * cuts it into chunks, and `speak_chunk` tokenizes a chunk, prefills the flow-LM cache on top of
 * the voice prompt, then alternates `flow_step` and the decoder, handing each frame to the sink.
 * The noise state runs on from chunk to chunk, so chunks must be spoken in order, while the cache
 * and the decoder state start afresh for each. A session swaps two large cache buffers at every
 * step, and both come from the `CacheBuffers` pool, which is locked because jobs on several
 * threads share it.
 */
#include "vorma-inference/tts/synthesis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "vorma-core/log.h"
#include "vorma-inference/tts/text_chunker.h"
#include "vorma-inference/vocab/unicode_text.h"

namespace vorma::inference::tts {
namespace {

constexpr std::string_view kTarget = "vorma_inference::tts";

InferenceError missing_or_wrong_dtype(std::string_view name) {
  return InferenceError::prediction(fmt::format("output {} missing or wrong dtype", name));
}
InferenceError missing_or_empty(std::string_view name) {
  return InferenceError::prediction(fmt::format("output {} missing or empty", name));
}

// The named f32 output, moved out of the map.
InferenceResult<Tensor> take_f32(NamedTensors& outputs, std::string_view name) {
  // The output leaves the map even when its type is wrong, and both failures give the same error.
  auto tensor = take_output(outputs, name);
  if (!tensor || tensor->type() != ElementType::F32)
    return std::unexpected(missing_or_wrong_dtype(name));
  return std::move(*tensor);
}

// The first value of a named output that must hold at least one value of `type`.
template <class T>
InferenceResult<T> first_value(const NamedTensors& outputs, std::string_view name,
                               ElementType type) {
  // `type` must agree with `T`: any `T` other than float is read as i64. The count check keeps the
  // read of element 0 in bounds.
  auto found = outputs.find(name);
  if (found == outputs.end() || found->second.type() != type || found->second.element_count() == 0)
    return std::unexpected(missing_or_empty(name));
  if constexpr (std::is_same_v<T, float>)
    return found->second.f32_values()[0];
  else
    return found->second.i64_values()[0];
}

Tensor one_offset(std::int64_t offset) { return Tensor::i64({1}, {offset}); }

Tensor scalar_f32(float value) { return Tensor::f32({1, 1}, {value}); }

std::int64_t dim(std::uint64_t value) { return static_cast<std::int64_t>(value); }

// Zero state tensors of the decoder, one per entry, by name.
NamedTensors zero_decoder_state(const std::vector<MimiStateEntry>& spec) {
  NamedTensors state;
  for (const MimiStateEntry& entry : spec) {
    std::vector<std::int64_t> shape(entry.shape.begin(), entry.shape.end());
    // Counted before the shape is moved into the tensor below.
    const std::size_t count = Tensor::shape_element_count(shape);
    // Any dtype other than "int64" is given f32 zeros.
    insert_input(state, entry.name,
                 entry.dtype == "int64"
                     ? Tensor::i64(std::move(shape), std::vector<std::int64_t>(count, 0))
                     : Tensor::f32(std::move(shape), std::vector<float>(count, 0.0f)));
  }
  return state;
}

// Gives a chunk's two cache buffers back to the pool however the chunk ends.
class SessionBuffersBack {
public:
  SessionBuffersBack(FlowLmSession& session, CacheBuffers& buffers)
      : session_(session), buffers_(buffers) {}
  SessionBuffersBack(const SessionBuffersBack&) = delete;
  SessionBuffersBack& operator=(const SessionBuffersBack&) = delete;
  ~SessionBuffersBack() {
    // After a failed step one or both vectors may be empty; `give` ignores those.
    buffers_.give(std::move(session_.cache));
    buffers_.give(std::move(session_.spare));
  }

private:
  FlowLmSession& session_;
  CacheBuffers& buffers_;
};

// `Spoken` also covers a chunk that was skipped or cut short, after which the next one runs.
// `Stopped` ends the whole text.
enum class ChunkEnd { Spoken, Stopped };

InferenceResult<ChunkEnd> speak_chunk(const LoadedVoicePack& pack, const VoicePrompt& voice,
                                      NoiseState& noise, const std::string& chunk,
                                      const FrameSink& sink, CacheBuffers& buffers) {
  const TtsMetadata& meta = pack.metadata;
  // Prepared again per chunk just for `frames_after_eos`; the tokens below are made from `chunk`
  // itself.
  VORMA_ASSIGN_OR_RETURN(PreparedText prepared, stream_text(chunk, text_settings(meta)));
  const std::uint64_t after_eos =
      std::uint64_t{prepared.frames_after_eos} + meta.frames_after_eos.extra;

  const std::vector<std::uint32_t> ids = sentencepiece_encode(pack.tokenizer, chunk);
  const std::uint64_t tokens = ids.size();
  // A chunk that is too long is still spoken; the excess is only logged.
  if (tokens > meta.max_tokens_per_chunk)
    log::warn(kTarget, "[tts] chunk has {} tokens (max {}), generation may skip words", tokens,
              meta.max_tokens_per_chunk);

  const FrameBudget budget =
      frame_budget(tokens, meta.frame_rate, meta.flowlm_cache_len, voice.offset);
  // Skipping counts as success, so the chunks that follow are still spoken.
  if (budget.budget == 0) {
    log::warn(kTarget, "[tts] chunk of {} tokens leaves no cache for audio, skipped", tokens);
    return ChunkEnd::Spoken;
  }

  std::vector<float> embeddings;
  embeddings.reserve(ids.size() * pack.text_emb_columns);
  for (std::uint32_t id : ids) {
    // Must come before the row is located, since a larger id would point past the embedding table.
    if (id >= pack.text_emb_rows)
      return std::unexpected(
          InferenceError::invalid_input(fmt::format("token {} out of vocab", id)));
    // Rows lie end to end: with 4 columns, token 3 covers values 12 to 15.
    const auto row =
        pack.text_emb.begin() + static_cast<std::ptrdiff_t>(id * pack.text_emb_columns);
    embeddings.insert(embeddings.end(), row,
                      row + static_cast<std::ptrdiff_t>(pack.text_emb_columns));
  }

  // The first pooled buffer takes the voice prompt and the second, below, receives the prefill's
  // output. From then on the two swap roles.
  VORMA_ASSIGN_OR_RETURN(std::vector<float> cache,
                         initial_cache(voice, meta.flowlm_cache_len, buffers.take()));
  VORMA_ASSIGN_OR_RETURN(FlowLmSession session,
                         flowlm_prefill(pack.flow_lm, std::move(cache), voice.offset,
                                        std::move(embeddings), tokens, buffers.take()));
  // Declared after the session so that it is destroyed first, while the session's vectors still
  // exist. It covers the normal end, a stop and the error returns below.
  const SessionBuffersBack give_back(session, buffers);

  NamedTensors state = zero_decoder_state(meta.mimi_state_spec);
  // The first step has no earlier latent, so it is fed the pack's `bos_emb`.
  std::vector<float> previous = pack.bos_emb;
  std::optional<std::uint64_t> eos_frame;
  std::uint64_t frame = 0;
  bool finished = false;
  while (frame < budget.budget) {
    std::vector<float> draws = draw_noise(noise, pack.flow_lm.latent_dim, pack.temperature);
    VORMA_ASSIGN_OR_RETURN(FlowStep step, flow_step(session, previous, std::move(draws)));
    // Only the first crossing counts; a later drop of the logit does not cancel it.
    if (!eos_frame && step.eos_logit > meta.eos_threshold) eos_frame = frame;
    // Frames go on for `after_eos` counted from the crossing. With the crossing at frame 10 and
    // `after_eos` 3, frames 10, 11 and 12 are decoded and the loop ends at 13. With 0, the
    // crossing frame itself is not decoded.
    if (eos_frame && frame >= *eos_frame + after_eos) {
      finished = true;
      break;
    }

    NamedTensors inputs = std::move(state);
    // A moved-from map has an unspecified content, so it is emptied before the new state is put
    // in.
    state.clear();
    // The latent is copied here because it is needed again as `previous` for the next step.
    insert_input(inputs, "latent", Tensor::f32({1, dim(step.latent.size())}, step.latent));
    VORMA_ASSIGN_OR_RETURN(NamedTensors outputs, run_model(pack.mimi_decoder, std::move(inputs)));
    ++frame;

    VORMA_ASSIGN_OR_RETURN(Tensor audio, take_f32(outputs, "audio"));
    if (audio.element_count() != meta.samples_per_frame)
      return std::unexpected(InferenceError::prediction(fmt::format(
          "mimi frame has {} samples, want {}", audio.element_count(), meta.samples_per_frame)));
    // The frame has already been delivered when the sink asks to stop.
    if (sink(audio.f32_values())) return ChunkEnd::Stopped;

    // The decoder keeps no state of its own between runs here: output "x_out" becomes input "x" of
    // the next one. A missing output is an error, as the next run would lack an input.
    for (const MimiStateEntry& entry : meta.mimi_state_spec) {
      auto next = take_output(outputs, fmt::format("{}_out", entry.name));
      if (!next)
        return std::unexpected(
            InferenceError::prediction(fmt::format("mimi output {}_out missing", entry.name)));
      insert_input(state, entry.name, std::move(*next));
    }
    previous = std::move(step.latent);
  }
  // Warns only when the cache, not the estimate, set the limit and the end was not reached. With
  // an estimate of 100 and a budget of 60, a chunk still going after 60 frames is reported.
  if (!finished && budget.budget < budget.estimate)
    log::warn(kTarget, "[tts] chunk of {} tokens filled the flowlm cache, cut short", tokens);
  return ChunkEnd::Spoken;
}

} // namespace

std::vector<float> CacheBuffers::take() {
  std::lock_guard lock(mutex_);
  // An empty vector tells the caller to allocate by resizing. A kept buffer still holds old
  // values, so its user must overwrite all of them.
  if (kept_.empty()) return {};
  std::vector<float> buffer = std::move(kept_.back());
  kept_.pop_back();
  return buffer;
}

void CacheBuffers::give(std::vector<float> buffer) {
  // Empty vectors save no allocation and would use up places in the pool.
  if (buffer.empty()) return;
  std::lock_guard lock(mutex_);
  // Beyond the limit the buffer is simply freed when the parameter goes out of scope.
  if (kept_.size() < kMostKept) kept_.push_back(std::move(buffer));
}

std::size_t CacheBuffers::kept() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

// Spreads the tightly packed voice prompt over a full-size cache, two planes per layer. With 2
// layers, offset 3 and a cache of 10, each of the 4 planes gets 3 prompt positions followed by 7
// of zeros.
InferenceResult<std::vector<float>> initial_cache(const VoicePrompt& voice, std::uint64_t cache_len,
                                                  std::vector<float> buffer) {
  // A negative offset counts as 0, which keeps the conversion to unsigned from giving a huge
  // value.
  const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(voice.offset, 0));
  const std::size_t planes = voice.layers * 2;
  const std::size_t prompt_plane = offset * kCachePositionWidth;
  // A prompt that holds fewer values than its shape claims, or more positions
  // than the cache, would be read or written out of bounds.
  if (voice.cache.size() != planes * prompt_plane)
    return std::unexpected(InferenceError::invalid_input(fmt::format(
        "voice cache holds {} values, want {}", voice.cache.size(), planes * prompt_plane)));
  if (offset > cache_len)
    return std::unexpected(InferenceError::invalid_input(
        fmt::format("voice offset {} exceeds the cache of {}", offset, cache_len)));
  const std::size_t cache_plane = cache_len * kCachePositionWidth;
  buffer.resize(planes * cache_plane);
  for (std::size_t plane = 0; plane < planes; ++plane) {
    const auto start = buffer.begin() + static_cast<std::ptrdiff_t>(plane * cache_plane);
    const auto after_prompt =
        std::copy_n(voice.cache.begin() + static_cast<std::ptrdiff_t>(plane * prompt_plane),
                    prompt_plane, start);
    // `resize` leaves the old contents of a reused buffer in place, so the rest of the plane must
    // be cleared or another job's values would remain.
    std::fill(after_prompt, start + static_cast<std::ptrdiff_t>(cache_plane), 0.0f);
  }
  return buffer;
}

// SplitMix64: the state advances by a fixed odd step and the mixed copy is the output, so equal
// states give equal sequences.
double next_uniform(NoiseState& noise) {
  noise.state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = noise.state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z = z ^ (z >> 31);
  // The top 53 bits plus one, scaled by 2^-53, lie above 0 and up to 1 inclusive. Leaving out 0
  // keeps the logarithm in `next_normal` finite.
  return static_cast<double>((z >> 11) + 1) * 0x1p-53;
}

// Box-Muller: two uniforms give two normal values, one returned and one kept for the next call.
// With u1 = exp(-2) and u2 = 0.25, r is 2 and theta is pi/2, so about 0 is returned and 2 is kept.
double next_normal(NoiseState& noise) {
  if (noise.has_spare) {
    noise.has_spare = false;
    return noise.spare;
  }
  // Drawn in separate statements to fix the order; swapping them would change the samples.
  const double u1 = next_uniform(noise);
  const double u2 = next_uniform(noise);
  const double r = std::sqrt(-2.0 * std::log(u1));
  const double theta = 2.0 * std::numbers::pi * u2;
  noise.spare = r * std::sin(theta);
  noise.has_spare = true;
  return r * std::cos(theta);
}

std::vector<float> draw_noise(NoiseState& noise, std::size_t count, float temperature) {
  // The temperature is the variance, so 0.25 scales the values by 0.5. An odd `count` leaves a
  // spare value in `noise` that the next call starts with.
  const double scale = std::sqrt(temperature);
  std::vector<float> values(count);
  for (float& value : values)
    value = static_cast<float>(next_normal(noise) * scale);
  return values;
}

InferenceResult<FlowLmSession> flowlm_prefill(const FlowLmModels& models, std::vector<float> cache,
                                              std::int64_t offset, std::vector<float> embeddings,
                                              std::uint64_t tokens, std::vector<float> cache_out) {
  // `embeddings` must hold `tokens` rows of `transformer_dim` values, and the cache must fill
  // `cache_dims`.
  auto inputs = input_map_of_3(
      {"embeddings",
       Tensor::f32({1, dim(tokens), dim(models.transformer_dim)}, std::move(embeddings))},
      {"cache", Tensor::f32(models.cache_dims, std::move(cache))}, {"offset", one_offset(offset)});
  NamedTensors outputs;
  // Every value of the bound output is written by the run.
  cache_out.resize(Tensor::shape_element_count(models.cache_dims));
  insert_input(outputs, "cache_out", Tensor::f32(models.cache_dims, std::move(cache_out)));
  VORMA_TRY(run_model_into(models.cond_prefill, inputs, outputs));
  VORMA_ASSIGN_OR_RETURN(Tensor prefilled, take_f32(outputs, "cache_out"));
  VORMA_ASSIGN_OR_RETURN(std::int64_t next_offset,
                         first_value<std::int64_t>(outputs, "offset_out", ElementType::I64));
  // The input buffer becomes the first step's output buffer.
  std::vector<float> spare = take_output(inputs, "cache")->release_f32();
  // The session keeps a pointer to `models`, which must therefore outlive it.
  return FlowLmSession{prefilled.release_f32(), next_offset, &models, std::move(spare)};
}

// Runs the language model once, then turns noise into the next latent under the hidden values it
// gave. On an error the session may be left without its cache, so it must not be stepped again.
InferenceResult<FlowStep> flow_step(FlowLmSession& session, std::span<const float> previous_latent,
                                    std::vector<float> noise) {
  const FlowLmModels& models = *session.models;
  auto inputs = input_map_of_3(
      {"latent", Tensor::f32({1, 1, dim(previous_latent.size())},
                             std::vector<float>(previous_latent.begin(), previous_latent.end()))},
      {"cache", Tensor::f32(models.cache_dims, std::move(session.cache))},
      {"offset", one_offset(session.offset)});
  session.cache.clear();
  NamedTensors outputs;
  // With no spare buffer, no output is bound beforehand and `cache_out` is taken from what the run
  // returns.
  if (!session.spare.empty())
    insert_input(outputs, "cache_out", Tensor::f32(models.cache_dims, std::move(session.spare)));
  session.spare.clear();
  VORMA_TRY(run_model_into(models.flowlm_step, inputs, outputs));
  // The buffer just read becomes the next output buffer. If this step reads A and writes B, the
  // next reads B and writes A.
  session.spare = take_output(inputs, "cache")->release_f32();
  VORMA_ASSIGN_OR_RETURN(Tensor hidden, take_f32(outputs, "hidden"));
  VORMA_ASSIGN_OR_RETURN(float logit, first_value<float>(outputs, "eos_logit", ElementType::F32));
  VORMA_ASSIGN_OR_RETURN(Tensor cache_out, take_f32(outputs, "cache_out"));
  session.cache = cache_out.release_f32();
  VORMA_ASSIGN_OR_RETURN(session.offset,
                         first_value<std::int64_t>(outputs, "offset_out", ElementType::I64));

  const std::uint64_t steps = models.lsd_decode_steps_default;
  const auto n = static_cast<float>(steps);
  // Starts at pure noise and is moved toward the latent in `steps` Euler steps of size 1/n.
  std::vector<float> x = std::move(noise);
  const std::vector<float> hidden_values = hidden.release_f32();
  for (std::uint64_t k = 0; k < steps; ++k) {
    // The hidden values and `x` are copied in because both are needed after the run. With 4 steps,
    // s and t go through 0 to 0.25, 0.25 to 0.5, 0.5 to 0.75 and 0.75 to 1.
    auto step_inputs =
        input_map_of_4({"hidden", Tensor::f32({1, dim(models.transformer_dim)}, hidden_values)},
                       {"latent", Tensor::f32({1, dim(x.size())}, x)},
                       {"s", scalar_f32(static_cast<float>(k) / n)},
                       {"t", scalar_f32(static_cast<float>(k + 1) / n)});
    VORMA_ASSIGN_OR_RETURN(NamedTensors velocity_out,
                           run_model(models.flow_step, std::move(step_inputs)));
    VORMA_ASSIGN_OR_RETURN(Tensor velocity, take_f32(velocity_out, "velocity"));
    const auto v = velocity.f32_values();
    // The shorter length bounds the loop, so a velocity of another size is not read out of range.
    for (std::size_t j = 0; j < std::min(x.size(), v.size()); ++j)
      x[j] = v[j] / n + x[j];
  }
  return FlowStep{std::move(x), logit};
}

FrameBudget frame_budget(std::uint64_t tokens, double frame_rate, std::uint64_t cache_len,
                         std::int64_t voice_offset) {
  FrameBudget result;
  // The estimate is kept beside the budget so that the caller can tell which of the two limits
  // applied.
  result.estimate = frame_allowance(static_cast<double>(tokens), frame_rate);
  const auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(voice_offset, 0));
  // Either sum alone may exceed the cache; compare without wrapping.
  const bool fits = tokens < cache_len && offset < cache_len - tokens;
  const std::uint64_t room = fits ? cache_len - tokens - offset : 0;
  // Casting a larger room to 32 bits would cut off its high bits and could give a tiny budget, so
  // the estimate is used as it is.
  result.budget = room > std::numeric_limits<std::uint32_t>::max()
                      ? result.estimate
                      : std::min<std::uint32_t>(result.estimate, static_cast<std::uint32_t>(room));
  return result;
}

InferenceResult<void> synthesize(const LoadedVoicePack& pack, const VoicePrompt& voice,
                                 NoiseState& noise, std::string_view text, const FrameSink& sink,
                                 CacheBuffers& buffers) {
  // Unusable text fails here, before the sink has received anything. An error in a later chunk
  // comes after earlier frames were delivered.
  VORMA_ASSIGN_OR_RETURN(PreparedText prepared, stream_text(text, text_settings(pack.metadata)));
  const std::vector<std::string> chunks =
      plan_chunks(vocab::unicode::trim_white_space(prepared.text), pack.tokenizer,
                  pack.metadata.max_tokens_per_chunk);
  for (const std::string& chunk : chunks) {
    // `noise` is passed by reference, so a chunk continues the sequence where the one before it
    // stopped.
    VORMA_ASSIGN_OR_RETURN(ChunkEnd end, speak_chunk(pack, voice, noise, chunk, sink, buffers));
    // A stop by the sink is success, and the remaining chunks are dropped.
    if (end == ChunkEnd::Stopped) return {};
  }
  return {};
}

} // namespace vorma::inference::tts
