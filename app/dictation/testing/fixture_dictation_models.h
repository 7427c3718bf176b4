// The dictation models of a load, built from the tiny fixture models: the
// Nemotron preview, the voice activity model and the v3 batch recogniser.
//
//   auto models = fixture_dictation_models();
//   ASSERT_TRUE(models);
#pragma once

#include <optional>
#include <vector>

#include "vorma-engine/models/dictation_driver.h"
#include "vorma-inference/asr_variant.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session.h"
#include "vorma-inference/testing/fixture_models.h"

namespace vorma::app::dictation::testing {

// Loads the voice activity model, the preview bundle and the batch recogniser's sessions and
// vocabulary from the fixtures, then joins them in one set for the driver. A load that fails gives
// an empty optional instead of a partly filled set, so a test must check the result before using
// it.
inline std::optional<vorma::engine::DictationModels> fixture_dictation_models() {
  namespace inf = vorma::inference;
  using inf::testing::fixture_model;
  auto vad = inf::load_model({.intra_threads = 1, .optimization_level = 0},
                             fixture_model("vad/silero_vad.onnx"));
  auto preview = inf::load_preview_bundle(inf::PreviewKind::Nemotron, fixture_model("nemotron"));
  if (!vad || !preview) return std::nullopt;
  // The V3 variant has to map to TdtBundleFiles here, as std::get throws when the variant holds
  // another type.
  const auto files = std::get<inf::TdtBundleFiles>(
      inf::batch_bundle_files(fixture_model("tdt"), inf::AsrVariant::V3));
  // The order counts: sessions follow files.models(), and the batch model below takes them by
  // position, 0 to 3.
  std::vector<inf::OnnxModel> sessions;
  for (const auto& file : files.models()) {
    auto session = inf::load_model({}, file);
    if (!session) return std::nullopt;
    sessions.push_back(std::move(*session));
  }
  auto vocab = inf::read_token_vocab(files.vocab);
  if (!vocab) return std::nullopt;
  return vorma::engine::DictationModels{
      .preview = inf::new_preview_stream(*preview),
      .vad = inf::new_vad_state(std::move(*vad)),
      .batch = inf::share_batch_model(
          inf::new_tdt_batch_model(sessions[0], sessions[1], sessions[2], sessions[3],
                                   std::move(*vocab), inf::tdt_config_for(inf::AsrVariant::V3))),
      .tier = inf::AsrVariant::V3,
  };
}

} // namespace vorma::app::dictation::testing
