#include "vorma-inference/tts/voice_pack.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vorma-inference/session_threads.h"
#include "vorma-inference/tts/internal/flowlm_cache.h"
#include "vorma-inference/tts/pack_files.h"
#include "vorma-inference/tts/safetensors.h"

namespace vorma::inference::tts {
namespace {

InferenceError load_error(std::string message) {
  return InferenceError::model_load(std::move(message));
}

InferenceResult<OnnxModel> open_model(const std::filesystem::path& pack_dir,
                                      std::string_view stage) {
  return build_session(voice_pack_session_options(), pack_dir / (std::string(stage) + ".onnx"));
}

struct Constants {
  TensorF32 text_emb;
  TensorF32 bos_emb;
};

// Step of the load whose failures concern constants.safetensors alone; the
// caller puts its path in front.
InferenceResult<Constants> parse_constants(std::string bytes) {
  auto file = SafetensorsFile::parse(std::move(bytes));
  if (!file) return std::unexpected(load_error(file.error().message));
  VORMA_ASSIGN_OR_RETURN(TensorF32 text_emb, read_tensor_f32(*file, "text_emb"));
  if (text_emb.shape.size() != 2)
    return std::unexpected(
        load_error(fmt::format("text_emb shape {}, want [vocab, dim]", dims_text(text_emb.shape))));
  VORMA_ASSIGN_OR_RETURN(TensorF32 bos_emb, read_tensor_f32(*file, "bos_emb"));
  return Constants{std::move(text_emb), std::move(bos_emb)};
}

// Most 32-bit values a synthesis job holds at once for its flow-LM cache and
// the decoder's state (1 GiB); a real pack needs a few per cent of this.
constexpr std::uint64_t kMostStateValues = std::uint64_t{1} << 28;

// Adds `count` to `total`; false when the sum runs past kMostStateValues.
bool add_values(std::uint64_t& total, std::uint64_t count) {
  return !__builtin_add_overflow(total, count, &total) && total <= kMostStateValues;
}

// The figures a synthesis job allocates by and samples with. Without this a
// pack whose sizes are huge but do not overflow loads and then fails inside
// the job on allocation, and a negative temperature turns every noise draw
// into NaN.
InferenceResult<void> check_synthesis_figures(const TtsMetadata& metadata) {
  if (!std::isfinite(metadata.default_temperature) || metadata.default_temperature < 0.0f)
    return std::unexpected(
        load_error(fmt::format("default_temperature {} is not a finite number of at least 0",
                               metadata.default_temperature)));
  // The session cache: layers x 2 planes x positions x one cache position.
  std::uint64_t total = 0;
  std::uint64_t cache = 2 * kCachePositionWidth;
  bool fits = !__builtin_mul_overflow(cache, metadata.flowlm_layers, &cache) &&
              !__builtin_mul_overflow(cache, metadata.flowlm_cache_len, &cache) &&
              add_values(total, cache);
  for (const MimiStateEntry& entry : metadata.mimi_state_spec) {
    std::uint64_t count = 1;
    for (const std::uint64_t axis : entry.shape)
      fits = fits && !__builtin_mul_overflow(count, axis, &count);
    fits = fits && add_values(total, count);
  }
  if (!fits)
    return std::unexpected(load_error(
        fmt::format("flowlm cache and mimi state need more than {} values", kMostStateValues)));
  return {};
}

} // namespace

std::uint64_t synthesis_threads(std::uint64_t cores) {
  return std::clamp<std::uint64_t>(cores / 2, 1, 4);
}

SessionOptions voice_pack_session_options() {
  return {
      .intra_threads = synthesis_threads(available_cores()),
      .optimization_level = 4, // the runtime's "all"
      .retry_without_optimization = false,
      .cross_session_batching = true,
      // A job runs its four models one after another: spinning threads of the
      // model just run take the cores from the next one and halve the speed.
      .spin_between_runs = false,
      // Two jobs at once (the voice output's threads) would otherwise take
      // turns on every model; each run has its own cache and state buffers.
      .concurrent_runs = true,
  };
}

InferenceResult<LoadedVoicePack> load_voice_pack(const std::filesystem::path& pack_dir,
                                                 std::string_view voice_name) {
  VORMA_ASSIGN_OR_RETURN(TtsMetadata metadata, read_tts_metadata(pack_dir / "metadata.json"));
  VORMA_TRY(check_synthesis_figures(metadata));

  VORMA_ASSIGN_OR_RETURN(OnnxModel flowlm_step, open_model(pack_dir, "flowlm_step"));
  const TensorInfo* cache = flowlm_step.input("cache");
  if (cache == nullptr) return std::unexpected(load_error("flowlm_step has no cache input"));
  std::vector<std::int64_t> cache_dims = cache->dims;
  const internal::CacheDimsCheck check = internal::check_cache_dims(cache_dims, metadata);
  if (!check.fits)
    return std::unexpected(load_error(fmt::format("flowlm_step cache is {}, want {} elements",
                                                  shape_text(cache_dims), check.want)));
  // Synthesis lays the cache out as positions of this many values each.
  if (metadata.transformer_dim != kCachePositionWidth)
    return std::unexpected(
        load_error(fmt::format("transformer_dim {} does not fit the cache layout of {}",
                               metadata.transformer_dim, kCachePositionWidth)));

  VORMA_ASSIGN_OR_RETURN(OnnxModel cond_prefill, open_model(pack_dir, "cond_prefill"));
  VORMA_ASSIGN_OR_RETURN(OnnxModel flow_step, open_model(pack_dir, "flow_step"));
  FlowLmModels flow_lm{
      .cond_prefill = std::move(cond_prefill),
      .flowlm_step = std::move(flowlm_step),
      .flow_step = std::move(flow_step),
      .cache_dims = std::move(cache_dims),
      .latent_dim = metadata.latent_dim,
      .transformer_dim = metadata.transformer_dim,
      .lsd_decode_steps_default = metadata.lsd_decode_steps_default,
  };
  VORMA_ASSIGN_OR_RETURN(OnnxModel mimi_decoder, open_model(pack_dir, "mimi_decoder"));

  VORMA_ASSIGN_OR_RETURN(std::string tokenizer_bytes, read_pack_file(pack_dir / "tokenizer.model"));
  VORMA_ASSIGN_OR_RETURN(SentencePieceModel tokenizer, build_sentencepiece_model(tokenizer_bytes));

  const std::filesystem::path constants_path = pack_dir / "constants.safetensors";
  VORMA_ASSIGN_OR_RETURN(std::string constants_bytes, read_pack_file(constants_path));
  auto constants = parse_constants(std::move(constants_bytes));
  if (!constants) return std::unexpected(file_error(constants_path, constants.error()));

  VORMA_ASSIGN_OR_RETURN(VoicePrompt voice, read_voice_prompts(pack_dir, voice_name, metadata));

  const std::uint64_t rows = constants->text_emb.shape[0];
  if (rows != metadata.vocab_size)
    return std::unexpected(load_error("pack metadata and assets disagree"));
  if (constants->bos_emb.values.size() != metadata.latent_dim)
    return std::unexpected(
        load_error(fmt::format("bos_emb has {} elements, want latent_dim {}",
                               constants->bos_emb.values.size(), metadata.latent_dim)));

  const float temperature = metadata.default_temperature;
  return LoadedVoicePack{
      .metadata = std::move(metadata),
      .flow_lm = std::move(flow_lm),
      .mimi_decoder = std::move(mimi_decoder),
      .tokenizer = std::move(tokenizer),
      .text_emb = std::move(constants->text_emb.values),
      .text_emb_rows = rows,
      .text_emb_columns = constants->text_emb.shape[1],
      .bos_emb = std::move(constants->bos_emb.values),
      .voice = std::move(voice),
      .noise_seed = 0,
      .temperature = temperature,
  };
}

} // namespace vorma::inference::tts
