/*
 * Lets an import run on the sessions of a live load of the same tier. The live side publishes a
 * set under the slot's lock; an import takes a clone under that lock, releases it and builds its
 * pipeline from the clone. Clearing empties the slot without touching clones already handed out.
 */
#include "vorma-engine/models/shared_model_set.h"

#include <chrono>
#include <utility>

#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-engine/lane/transcript_choice.h"

namespace vorma::engine {

namespace {
constexpr std::string_view kOfflineTarget = "vorma_engine::loader::offline";

std::optional<inference::NemotronDecoder>
import_nemotron_decoder(const inference::BatchHandles& batch,
                        const std::optional<inference::PreviewBundle>& preview) {
  // Three conditions must hold: a V3 batch model, a preview bundle, and a bundle of the Nemotron
  // kind. An EOU bundle fails the last one, as `get_if` then returns null.
  if (!is_v3_batch_model(batch) || !preview) return std::nullopt;
  const auto* nemotron = std::get_if<inference::NemotronBundle>(&*preview);
  if (!nemotron) return std::nullopt;
  return inference::new_nemotron_stream(*nemotron);
}
} // namespace

ModelLoadGuard lock_model_load() {
  // The one process-wide slot: the live loader and the import loader of the
  // same process must meet here.
  static ModelSetSlot slot;
  return slot.lock();
}

void publish_models(SharedModelSet& set, inference::AsrVariant tier, SharedModels models) {
  set.tier = static_cast<std::uint8_t>(tier);
  set.loaded = std::move(models);
}

void clear_published_models(SharedModelSet& set) { set.loaded.reset(); }

std::optional<SharedModels> share_loaded_models(const SharedModelSet& set,
                                                inference::AsrVariant tier) {
  // Emptiness is tested separately because the tier outlives the models: after a clear, the tier
  // alone could still match.
  if (!set.loaded || set.tier != static_cast<std::uint8_t>(tier)) return std::nullopt;
  return SharedModels{clone_pipeline_models(set.loaded->models), set.loaded->preview};
}

ImportPipeline build_import_pipeline(PipelineModels models,
                                     const std::optional<inference::PreviewBundle>& preview) {
  // The commit side is assembled first because it reads `models.batch`, and `models` is moved into
  // the pipeline below.
  CommitModels commit{
      .batch = inference::clone_model_handles(models.batch),
      .nemotron = import_nemotron_decoder(models.batch, preview),
      .asr_degraded = nullptr,
      .degrade_toast_shown = nullptr,
  };
  const auto started = std::chrono::steady_clock::now();
  Pipeline pipeline = new_pipeline(std::move(models));
  pipeline.preview_off = true;
  log::info(kOfflineTarget, "[TIMING] import Pipeline::new complete in {}",
            duration_text(std::chrono::steady_clock::now() - started));
  return ImportPipeline{std::move(pipeline), std::move(commit)};
}

} // namespace vorma::engine
