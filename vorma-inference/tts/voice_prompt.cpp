#include "vorma-inference/tts/voice_prompt.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "vorma-inference/tts/pack_files.h"
#include "vorma-inference/tts/safetensors.h"

namespace vorma::inference::tts {
namespace {

// Wide enough for every count formed from a few 64-bit figures, so a check
// never passes because its sum or product wrapped.
__extension__ using Wide = unsigned __int128;

// The voice name becomes a file name inside voices/: anything that could
// name another folder or cut the path short is refused.
bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string wide_text(Wide value) {
  if (value == 0) return "0";
  std::string digits;
  for (; value != 0; value /= 10)
    digits.insert(digits.begin(), char('0' + int(value % 10)));
  return digits;
}

// layers x 2 x offset x 1024, exactly; nullopt when it does not fit in 128 bits.
std::optional<Wide> prompt_value_count(std::uint64_t layers, std::uint64_t offset) {
  Wide positions = Wide(layers) * offset; // < 2^128: both factors are below 2^64
  constexpr Wide per_position = 2 * kCachePositionWidth;
  if (positions != 0 && positions > ~Wide(0) / per_position) return std::nullopt;
  return positions * per_position;
}

// Steps that concern the file's own content; the caller puts the path in front.
InferenceResult<VoicePrompt> parse_voice_file(std::string bytes) {
  auto file = SafetensorsFile::parse(std::move(bytes));
  if (!file) return std::unexpected(InferenceError::model_load(file.error().message));
  VORMA_ASSIGN_OR_RETURN(TensorF32 cache, read_tensor_f32(*file, "cache"));
  VORMA_ASSIGN_OR_RETURN(TensorI64 offset_tensor, read_tensor_i64(*file, "offset"));
  if (offset_tensor.values.empty())
    return std::unexpected(InferenceError::model_load("voice offset empty"));
  const std::int64_t offset = offset_tensor.values.front();

  // Axis 3 is unsigned, so a negative offset can never match it.
  if (cache.shape.size() != 6 || offset < 0 || cache.shape[3] != std::uint64_t(offset))
    return std::unexpected(InferenceError::model_load(fmt::format(
        "voice cache shape {} inconsistent with offset {}", dims_text(cache.shape), offset)));

  const std::uint64_t layers = cache.shape[0];
  const std::optional<Wide> want = prompt_value_count(layers, std::uint64_t(offset));
  if (!want || *want != cache.values.size()) {
    std::string want_text =
        want ? wide_text(*want)
             : fmt::format("{} x 2 x {} x {}", layers, offset, kCachePositionWidth);
    return std::unexpected(InferenceError::model_load(
        fmt::format("voice cache holds {} values, want {}", cache.values.size(), want_text)));
  }
  return VoicePrompt{.cache = std::move(cache.values), .layers = layers, .offset = offset};
}

} // namespace

std::uint32_t frame_allowance(double tokens, double frame_rate) {
  const double frames = std::ceil((tokens / 3.0 + 2.0) * frame_rate);
  // Written so that NaN lands on 0 as well.
  if (!(frames > 0.0)) return 0;
  if (frames >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(frames);
}

InferenceResult<VoicePrompt> read_voice_prompts(const std::filesystem::path& pack_dir,
                                                std::string_view voice_name,
                                                const TtsMetadata& metadata) {
  if (!is_plain_file_name(voice_name))
    return std::unexpected(
        InferenceError::model_load(fmt::format("voice name {} is not a file name", voice_name)));

  const std::filesystem::path path =
      pack_dir / "voices" / (std::string(voice_name) + ".safetensors");
  VORMA_ASSIGN_OR_RETURN(std::string bytes, read_pack_file(path));
  auto prompt = parse_voice_file(std::move(bytes));
  if (!prompt) return std::unexpected(file_error(path, prompt.error()));

  if (prompt->layers != metadata.flowlm_layers)
    return std::unexpected(InferenceError::model_load(fmt::format(
        "voice {} has {} layers, want {}", voice_name, prompt->layers, metadata.flowlm_layers)));

  // In 128 bits: a sum that wrapped in 64 would let an impossible prompt pass.
  const std::uint64_t max_tokens = metadata.max_tokens_per_chunk;
  const Wide need = Wide(std::uint64_t(prompt->offset)) + max_tokens +
                    frame_allowance(double(max_tokens), metadata.frame_rate);
  if (need > metadata.flowlm_cache_len)
    return std::unexpected(InferenceError::model_load(
        fmt::format("voice prompt of {} leaves a {}-token chunk needing {} of {} cache slots",
                    prompt->offset, max_tokens, wide_text(need), metadata.flowlm_cache_len)));
  return prompt;
}

} // namespace vorma::inference::tts
