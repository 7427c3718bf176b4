// Streaming preview bundles: the model folders the live preview decoders are
// made from. An EOU bundle (the "fast" tier) or a Nemotron bundle (the "v2"
// and "v3" tiers), their token vocabularies and the Nemotron metadata.
//
//   auto bundle = load_preview_timed(folder, PreviewKind::Nemotron);
//   if (!bundle) return vorma::fail("model load failed: {}", bundle.error().message);
//   PreviewDecoder decoder = new_preview_stream(*bundle);  // preview_stream.h
//
// File and tensor names are in MODELS.md.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/session.h"
#include "vorma-inference/word_timings.h" // TokenVocab

namespace vorma::inference {

// Reads a vocabulary file: one JSON object whose keys are decimal token ids
// (optional sign, digits only, signed 32-bit) and whose values are pieces; a
// key repeated later replaces the earlier piece. Errors: the read error,
// "vocab json parse: {}", "vocab id parse {}: {}" (key, reason).
vorma::Result<TokenVocab> read_token_vocab(const std::filesystem::path& path);

// The id of the first entry whose piece equals `piece`.
std::optional<std::int32_t> piece_id(const TokenVocab& vocab, std::string_view piece);

// "metadata.json" of a Nemotron bundle.
struct NemotronConfig {
  std::uint64_t sample_rate = 16000;
  std::uint64_t mel_features = 0;
  std::uint64_t chunk_mel_frames = 0; // one chunk is chunk_mel_frames x 160 samples
  std::uint64_t pre_encode_cache = 0; // mel frames of left context before each chunk
  std::uint64_t total_mel_frames = 0; // mel frames per encoder call
  std::uint64_t vocab_size = 0;
  std::int32_t blank_idx = 0;
  std::uint64_t encoder_dim = 0;
  std::uint64_t decoder_hidden = 0;
  std::uint64_t decoder_layers = 0;
  std::vector<std::uint64_t> cache_channel_shape;
  std::vector<std::uint64_t> cache_time_shape;
  std::optional<std::int32_t> default_prompt_id;
  std::map<std::string, std::int32_t> prompt_dictionary;
  std::vector<std::int32_t> lang_tag_token_ids;

  bool operator==(const NemotronConfig&) const = default;
};

// Parses the metadata object (or the same fields as an array in declaration
// order). The first twelve fields are required; unknown keys are ignored; a
// repeated key, a value out of range for its field, or trailing text fails.
vorma::Result<NemotronConfig> parse_nemotron_config(std::string_view text);

// A deep copy.
NemotronConfig clone_nemotron_config(const NemotronConfig& config);

struct EouBundle {
  OnnxModel streaming_encoder;
  OnnxModel decoder;
  OnnxModel joint;
  std::shared_ptr<const TokenVocab> vocab;
};

struct NemotronBundle {
  std::shared_ptr<const NemotronConfig> config;
  OnnxModel preprocessor;
  OnnxModel encoder;
  OnnxModel decoder_joint;
  std::shared_ptr<const TokenVocab> vocab;
};

// Copies share the sessions, never duplicate them.
using PreviewBundle = std::variant<EouBundle, NemotronBundle>;

enum class PreviewKind : std::uint8_t { Eou, Nemotron };

inline constexpr std::string_view kEouFiles[3] = {"streaming_encoder.int8.onnx",
                                                  "decoder.int8.onnx", "joint_decision.int8.onnx"};
inline constexpr std::string_view kNemotronFiles[3] = {
    "preprocessor.int8.onnx", "encoder.int8.onnx", "decoder_joint.int8.onnx"};

// Session options of the bundle files, either kind: level 3, no retry, GPU
// allowed; the preview's intra-operation threads of `session_threads` for the
// cores this process may use.
SessionOptions preview_session_options(PreviewKind kind);

// Loads `folder / file`; logs "[TIMING] {label} {file} load complete in {}"
// (vorma_engine::loader::preview). Error: "{label} {file}: {cause}", the
// builder's text without its kind prefix (the caller adds "model load failed: ").
vorma::Result<OnnxModel> load_bundle_file(const std::filesystem::path& folder,
                                          std::string_view file, std::string_view label,
                                          const SessionOptions& options);

// Loads three files at once (two scoped threads and the caller) and returns
// them in file order; every load runs to completion first. Errors: the first
// failing file's, or "{label} model load panicked".
vorma::Result<std::array<OnnxModel, 3>>
load_models_parallel(const std::filesystem::path& folder,
                     const std::array<std::string_view, 3>& files, std::string_view label,
                     const SessionOptions& options);

// The bundle of `kind` in `folder`. Errors are plain texts ("no EOU preview
// bundle dir supplied", "no EOU preview bundle at {}", "EOU vocab.json: {}",
// their Nemotron counterparts, "Nemotron metadata.json: {}", the file loads').
vorma::Result<PreviewBundle>
load_preview_bundle(PreviewKind kind, const std::optional<std::filesystem::path>& folder);
vorma::Result<NemotronBundle>
load_nemotron_preview(const std::optional<std::filesystem::path>& folder);

// `load_preview_bundle` between "[TIMING] streaming preview load starting" and
// "... complete in {}" (vorma_engine::loader::pipelines).
vorma::Result<PreviewBundle> load_preview_timed(const std::optional<std::filesystem::path>& folder,
                                                PreviewKind kind);

} // namespace vorma::inference
