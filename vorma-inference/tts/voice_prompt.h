// A voice of the pack: the flow-LM key/value cache already holding the
// voice's prompt positions, read from voices/<name>.safetensors and checked
// against the pack's metadata, including whether a whole chunk still fits.
//
//   auto voice = read_voice_prompts(dir, "ash", metadata);
//   copy(voice->cache ...);  // [layers][2][offset][1024]
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "vorma-inference/inference_error.h"
#include "vorma-inference/tts/tts_metadata.h"

namespace vorma::inference::tts {

// Values of one cache position: fixed, whatever the metadata says.
inline constexpr std::size_t kCachePositionWidth = 1024;

struct VoicePrompt {
  // The tensor `cache` in file order: layers x 2 x offset x 1024 floats.
  std::vector<float> cache;
  std::uint64_t layers = 0;
  // Prompt positions the cache holds (the first element of `offset`).
  std::int64_t offset = 0;
};

// The frames of speech a chunk of `tokens` tokens may take: a third of a second
// per token plus two seconds at the frame rate, ceil((tokens / 3 + 2) x rate),
// clamped to 0..4294967295.
std::uint32_t frame_allowance(double tokens, double frame_rate);

// Reads and checks the named voice. ModelLoad errors: "voice name {} is not a
// file name" (empty, ".", "..", or holding "/", "\\" or NUL), "read {}: {}",
// the path-wrapped tensor, "voice offset empty", "voice cache shape {}
// inconsistent with offset {}" and "voice cache holds {} values, want {}"
// errors, then unwrapped "voice {} has {} layers, want {}" and "voice prompt
// of {} leaves a {}-token chunk needing {} of {} cache slots".
InferenceResult<VoicePrompt> read_voice_prompts(const std::filesystem::path& pack_dir,
                                                std::string_view voice_name,
                                                const TtsMetadata& metadata);

} // namespace vorma::inference::tts
