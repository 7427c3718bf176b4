// The voice pack's metadata.json: the pack's figures (rates, sizes, limits),
// its text switches, the Mimi decoder's state tensors and its voices.
//
//   // its error "model load failed: {path}: model load failed: ..."
//   VORMA_ASSIGN_OR_RETURN(auto metadata, read_tts_metadata(dir / "metadata.json"));
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vorma-inference/inference_error.h"

namespace vorma::inference::tts {

// Frames still generated after the end of speech is seen. JSON keys
// "short_text_word_threshold", "short", "long", "extra".
struct FramesAfterEos {
  std::uint64_t short_text_word_threshold = 0;
  std::uint32_t short_frames = 0; // "short"
  std::uint32_t long_frames = 0;  // "long"
  std::uint32_t extra = 0;

  bool operator==(const FramesAfterEos&) const = default;
};

// One state tensor of the Mimi decoder.
struct MimiStateEntry {
  std::string name;
  std::vector<std::uint64_t> shape;
  std::string dtype;

  bool operator==(const MimiStateEntry&) const = default;
};

struct TtsMetadata {
  std::uint32_t sample_rate = 0;
  std::uint64_t samples_per_frame = 0;
  double frame_rate = 0.0;
  std::uint64_t latent_dim = 0;
  std::uint64_t transformer_dim = 0;
  std::uint64_t vocab_size = 0;
  std::uint64_t flowlm_layers = 0;
  std::uint64_t flowlm_cache_len = 0;
  float default_temperature = 0.0f;
  std::uint64_t lsd_decode_steps_default = 0;
  float eos_threshold = 0.0f;
  std::uint64_t max_tokens_per_chunk = 0;
  FramesAfterEos frames_after_eos;
  std::vector<MimiStateEntry> mimi_state_spec;
  bool pad_with_spaces_for_short_inputs = false;
  bool remove_semicolons = false;
  // By name in byte order: the order voices are listed and loaded in.
  std::map<std::string, std::uint64_t> voices;

  bool operator==(const TtsMetadata&) const = default;
};

// Parses the text of metadata.json. The error is ModelLoad with the JSON
// reader's message: a missing or repeated key, a wrong type or range, or
// trailing characters, ending with the line and column where known.
InferenceResult<TtsMetadata> parse_tts_metadata(std::string_view text);

// Reads and parses the file: ModelLoad "read {}: {}" when it cannot be read,
// else "{}: {}" (the path, the display of the parse error).
InferenceResult<TtsMetadata> read_tts_metadata(const std::filesystem::path& path);

} // namespace vorma::inference::tts
