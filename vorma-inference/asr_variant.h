// The transcription tier (`asrModelVersion`) and the batch recogniser it loads:
// which installed pack folders a tier uses, the batch bundle's files, the TDT
// decoding constants and CTC window shape, and the shared handles that the
// lanes, commit workers, dictation and imports decode with.
//
//   auto paths = resolve_asr_variant(installed, "v2");          // none: not installed
//   auto spec = batch_model_for_tier(batch_bundle_files(paths->at("asr"), AsrVariant::V2));
//   ... load the sessions of spec ..., then
//   BatchHandles handles = share_batch_model(new_tdt_batch_model(p, e, d, j, vocab, config));
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorma-core/error.h"
#include "vorma-inference/session.h"
#include "vorma-inference/word_timings.h"

namespace vorma::inference {

// The tier, stored as a one-byte index.
enum class AsrVariant : std::uint8_t { V2 = 0, Fast = 1, V3 = 2 };

// "v2", "fast", "v3".
std::string_view asr_variant_text(AsrVariant variant);
// The tier of a settings text; nothing for any other text.
std::optional<AsrVariant> parse_asr_variant(std::string_view text);

// Installed model packs: key (`asr`, `asrMultilingual`, `ctcVocab`, `nemotron`,
// `nemotronMultilingual`, `eou`, `vad`, `diarizer`, ...) -> pack folder.
using ModelPaths = std::map<std::string, std::filesystem::path, std::less<>>;

// The folders of a tier: afterwards `asr` is the batch recogniser's folder and
// `nemotron` the preview's; other keys pass through. Nothing when the map is
// empty or either folder is not installed. Any text other than "fast" and
// "v3" is taken as "v2".
std::optional<ModelPaths> resolve_asr_variant(ModelPaths installed, std::string_view tier);

// The decoding constants of a TDT batch model.
struct TdtConfig {
  // Frames to advance for each predicted duration index.
  std::vector<std::uint32_t> durations{0, 1, 2, 3, 4};
  // After more than this many tokens at one frame the decoder moves one frame on.
  std::uint64_t max_symbols_per_frame = 10;
  // Equals durations.size(); decoding uses the list itself.
  std::uint64_t duration_bin_count = 5;
  // The greedy decode of one window stops after this many tokens.
  std::uint64_t max_tokens = 150;
  // The decoder's recurrent state is [decoder_layers, 1, decoder_hidden].
  std::uint64_t decoder_layers = 2;
  std::uint64_t decoder_hidden = 640;
  // Width of the encoder output [1, encoder_hidden, T].
  std::uint64_t encoder_hidden = 1024;
  // The blank token and the decoder's first previous token.
  std::int32_t blank_id = 1024;
};

// "v2": blank 1024; "v3": blank 8192 (the multilingual vocabulary).
TdtConfig tdt_config_for(AsrVariant variant);

// The batch bundle's files, joined onto the `asr` folder, in load order.
struct TdtBundleFiles {
  std::filesystem::path preprocessor; // "preprocessor.int8.onnx"
  std::filesystem::path encoder;      // "encoder.int8.onnx"
  std::filesystem::path decoder;      // "decoder.int8.onnx"
  std::filesystem::path joint;        // "joint_decision.int8.onnx"
  std::filesystem::path vocab;        // "vocab.json"
  AsrVariant tier = AsrVariant::V2;

  std::vector<std::filesystem::path> models() const {
    return {preprocessor, encoder, decoder, joint};
  }
};
struct CtcBundleFiles {
  std::filesystem::path mel_spectrogram; // "mel_spectrogram.int8.onnx"
  std::filesystem::path audio_encoder;   // "audio_encoder.int8.onnx"
  std::filesystem::path vocab;           // "vocab.json"

  std::vector<std::filesystem::path> models() const { return {mel_spectrogram, audio_encoder}; }
};
using BatchBundleFiles = std::variant<TdtBundleFiles, CtcBundleFiles>;

BatchBundleFiles batch_bundle_files(const std::filesystem::path& asr_folder, AsrVariant tier);

// What the model-set loader loads: the CTC files, or the TDT files with the
// tier's constants.
struct TdtBatchSpec {
  TdtBundleFiles files;
  TdtConfig config;
};
struct CtcBatchSpec {
  CtcBundleFiles files;
};
using BatchSpec = std::variant<TdtBatchSpec, CtcBatchSpec>;

BatchSpec batch_model_for_tier(BatchBundleFiles files);

// CTC log-probabilities of one utterance: `frames` rows of `vocab_size`
// values (log-softmax over the vocabulary, blank last), 80 ms per row.
// Kept with the fast tier's transcript for the vocabulary rescorer.
struct CtcLogProbs {
  std::size_t frames = 0;
  std::size_t vocab_size = 0;
  std::vector<float> values; // row-major, frames x vocab_size

  std::span<const float> row(std::size_t frame) const {
    return std::span<const float>(values).subspan(frame * vocab_size, vocab_size);
  }
};

// The shape of the fast tier's CTC models.
struct CtcShape {
  // `mel_input_dynamic` of the audio encoder: pad the mel's time axis with
  // zeros to a multiple of `mel_bucket`.
  bool encoder_dynamic = false;
  std::uint64_t mel_bucket = 100;
  // Samples per window of the mel model; shorter audio is zero-filled up to
  // it when fixed.
  std::uint64_t window_samples = 240000;
  bool window_fixed = false;
};

// Reads the mel model's `audio_signal` input: a positive second dimension is a
// fixed window of that many samples; a missing input, one with fewer than two
// dimensions, or 0 or a free (negative) dimension there give 240000, not fixed.
CtcShape new_ctc_batch_shape(const OnnxModel& mel_spectrogram, const OnnxModel& audio_encoder);

struct CtcBatchModel;
// Computes an utterance's CTC log-probabilities with the fast tier's models
// (windowed over long audio). Set by whoever provides that computation; a
// model without it cannot transcribe.
using CtcLogProbsFn =
    std::function<vorma::Result<CtcLogProbs>(const CtcBatchModel&, std::span<const float>)>;

struct TdtBatchModel {
  OnnxModel preprocessor;
  OnnxModel encoder;
  OnnxModel decoder;
  OnnxModel joint;
  TokenVocab vocab;
  TdtConfig config;
  // The decoder declares `target_length` and is then fed a one-element i32 1.
  bool decoder_has_target_length = false;
};

struct CtcBatchModel {
  OnnxModel mel_spectrogram;
  OnnxModel audio_encoder;
  TokenVocab vocab;
  CtcShape shape;
  CtcLogProbsFn log_probs;
};

using BatchModel = std::variant<TdtBatchModel, CtcBatchModel>;

// Keeps the sessions, vocabulary and constants; records whether the decoder
// declares an input named exactly `target_length`.
TdtBatchModel new_tdt_batch_model(OnnxModel preprocessor, OnnxModel encoder, OnnxModel decoder,
                                  OnnxModel joint, TokenVocab vocab, TdtConfig config);

// Keeps the sessions and vocabulary with their `new_ctc_batch_shape`; the
// log-probabilities hook is left for the caller to set.
CtcBatchModel new_ctc_batch_model(OnnxModel mel_spectrogram, OnnxModel audio_encoder,
                                  TokenVocab vocab);

// The batch recogniser behind shared session handles: a clone shares the
// sessions (each serialises its own runs) and copies vocabulary and constants.
struct BatchHandles {
  BatchModel model;

  const TdtBatchModel* tdt() const { return std::get_if<TdtBatchModel>(&model); }
  const CtcBatchModel* ctc() const { return std::get_if<CtcBatchModel>(&model); }
  const TokenVocab& vocab() const;
};

BatchHandles share_batch_model(BatchModel model);
BatchHandles clone_model_handles(const BatchHandles& handles);

} // namespace vorma::inference
