/*
 * Turns a tier into a description of its batch recogniser, and loaded sessions into a model.
 * Before loading, the installed folders are rewritten so that `asr` and `nemotron` mean the tier's
 * own packs, then the bundle's files are named and the decoding constants attached. After loading,
 * the sessions are wrapped into a TDT or CTC model behind copyable handles. The variant's
 * alternative carries the choice between the two, so later steps need no tier text.
 */
#include "vorma-inference/asr_variant.h"

#include "vorma-inference/mel.h"

#include <utility>

namespace vorma::inference {
namespace {

// Removes `key` and returns its folder, if it was there.
std::optional<std::filesystem::path> take(ModelPaths& paths, std::string_view key) {
  auto it = paths.find(key);
  if (it == paths.end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry and invalidates `it`.
  auto folder = std::move(it->second);
  paths.erase(it);
  return folder;
}

// An empty `folder` writes nothing, so a target key the caller has already removed stays absent
// and the final check fails.
void set_if(ModelPaths& paths, std::string key, std::optional<std::filesystem::path> folder) {
  if (folder) paths.insert_or_assign(std::move(key), std::move(*folder));
}

} // namespace

std::string_view asr_variant_text(AsrVariant variant) {
  switch (variant) {
  case AsrVariant::Fast: return "fast";
  case AsrVariant::V3: return "v3";
  case AsrVariant::V2: break;
  }
  return "v2";
}

std::optional<AsrVariant> parse_asr_variant(std::string_view text) {
  if (text == "v2") return AsrVariant::V2;
  if (text == "fast") return AsrVariant::Fast;
  if (text == "v3") return AsrVariant::V3;
  return std::nullopt;
}

std::optional<ModelPaths> resolve_asr_variant(ModelPaths paths, std::string_view tier) {
  if (paths.empty()) return std::nullopt;
  if (tier == "fast") {
    take(paths, "asrMultilingual");
    take(paths, "nemotronMultilingual");
    // The ordinary `asr` goes first; left in place, it would satisfy the final check when
    // `ctcVocab` is not installed.
    take(paths, "asr");
    // Copied rather than taken, so `ctcVocab` stays: {ctcVocab: /m/ctc, eou: /m/eou} ends as asr
    // /m/ctc, ctcVocab /m/ctc, nemotron /m/eou.
    if (auto it = paths.find("ctcVocab"); it != paths.end())
      paths.insert_or_assign("asr", it->second);
    take(paths, "nemotron");
    set_if(paths, "nemotron", take(paths, "eou"));
  } else if (tier == "v3") {
    // There is no fallback: with only `asr` and `nemotron` installed, both are removed, nothing
    // replaces them and the result is none.
    take(paths, "asr");
    set_if(paths, "asr", take(paths, "asrMultilingual"));
    take(paths, "nemotron");
    set_if(paths, "nemotron", take(paths, "nemotronMultilingual"));
    take(paths, "eou");
  } else {
    take(paths, "asrMultilingual");
    take(paths, "nemotronMultilingual");
    take(paths, "eou");
  }
  if (!paths.contains("asr") || !paths.contains("nemotron")) return std::nullopt;
  return paths;
}

TdtConfig tdt_config_for(AsrVariant variant) {
  TdtConfig config;
  config.blank_id = variant == AsrVariant::V3 ? 8192 : 1024;
  return config;
}

BatchBundleFiles batch_bundle_files(const std::filesystem::path& asr_folder, AsrVariant tier) {
  if (tier == AsrVariant::Fast) {
    return CtcBundleFiles{asr_folder / "mel_spectrogram.int8.onnx",
                          asr_folder / "audio_encoder.int8.onnx", asr_folder / "vocab.json"};
  }
  return TdtBundleFiles{asr_folder / "preprocessor.int8.onnx",
                        asr_folder / "encoder.int8.onnx",
                        asr_folder / "decoder.int8.onnx",
                        asr_folder / "joint_decision.int8.onnx",
                        asr_folder / "vocab.json",
                        tier};
}

BatchSpec batch_model_for_tier(BatchBundleFiles files) {
  if (auto* ctc = std::get_if<CtcBundleFiles>(&files)) return CtcBatchSpec{std::move(*ctc)};
  auto& tdt = std::get<TdtBundleFiles>(files);
  TdtConfig config = tdt_config_for(tdt.tier);
  return TdtBatchSpec{std::move(tdt), std::move(config)};
}

CtcShape new_ctc_batch_shape(const OnnxModel& mel_spectrogram, const OnnxModel& audio_encoder) {
  CtcShape shape;
  shape.encoder_dynamic = mel_input_dynamic(audio_encoder.inputs());
  if (const TensorInfo* audio = mel_spectrogram.input("audio_signal");
      audio != nullptr && audio->dims.size() >= 2 && audio->dims[1] > 0) {
    // Only a positive dimension reaches this cast; a negative one would wrap to a huge unsigned
    // window.
    shape.window_samples = static_cast<std::uint64_t>(audio->dims[1]);
    shape.window_fixed = true;
  }
  return shape;
}

TdtBatchModel new_tdt_batch_model(OnnxModel preprocessor, OnnxModel encoder, OnnxModel decoder,
                                  OnnxModel joint, TokenVocab vocab, TdtConfig config) {
  bool has_target_length = false;
  for (const auto& input : decoder.inputs()) {
    if (input.name == "target_length") has_target_length = true;
  }
  return TdtBatchModel{std::move(preprocessor), std::move(encoder), std::move(decoder),
                       std::move(joint),        std::move(vocab),   std::move(config),
                       has_target_length};
}

CtcBatchModel new_ctc_batch_model(OnnxModel mel_spectrogram, OnnxModel audio_encoder,
                                  TokenVocab vocab) {
  // Must come before the moves below, as it reads the declared inputs of both models.
  CtcShape shape = new_ctc_batch_shape(mel_spectrogram, audio_encoder);
  return CtcBatchModel{
      std::move(mel_spectrogram), std::move(audio_encoder), std::move(vocab), shape, {}};
}

const TokenVocab& BatchHandles::vocab() const {
  // The explicit reference return type matters: a deduced one would copy the vocabulary and leave
  // the caller a dangling reference.
  return std::visit([](const auto& m) -> const TokenVocab& { return m.vocab; }, model);
}

BatchHandles share_batch_model(BatchModel model) { return BatchHandles{std::move(model)}; }

BatchHandles clone_model_handles(const BatchHandles& handles) { return handles; }

} // namespace vorma::inference
