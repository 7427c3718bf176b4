/*
 * Gives one import the models it runs on. load_import_pipeline first asks, under the model-load
 * lock, for a share of the set already loaded for the wanted tier; when there is none, it loads a
 * set from the pack folders with the lock released. Both ways end in build_import_pipeline, and a
 * step that fails in the dedicated load is returned as an error in place of a pipeline.
 */
#include "app/engine/import/offline_loader.h"

#include <chrono>
#include <optional>
#include <utility>

#include "vorma-core/duration_text.h"
#include "vorma-core/log.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-engine/vocab/ctc_bundle.h"
#include "vorma-inference/preview_bundle.h"
#include "vorma-inference/session_threads.h"

namespace vorma::app::engine {
namespace {

namespace eng = vorma::engine;
namespace inf = vorma::inference;
constexpr std::string_view kTarget = "vorma_app::engine::import::session";

std::string elapsed_since(std::chrono::steady_clock::time_point started) {
  return duration_text(std::chrono::steady_clock::now() - started);
}

// An empty optional is a success meaning no preview: the tier is not V3, or the map has no
// nemotron folder. When the folder is listed, a failed load fails the whole dedicated load.
Result<std::optional<inf::PreviewBundle>> load_preview(const inf::ModelPaths& paths,
                                                       inf::AsrVariant tier) {
  if (tier != inf::AsrVariant::V3) return std::optional<inf::PreviewBundle>();
  auto folder = paths.find("nemotron");
  if (folder == paths.end()) return std::optional<inf::PreviewBundle>();
  const auto started = std::chrono::steady_clock::now();
  auto preview = inf::load_nemotron_preview(folder->second);
  if (!preview) return fail("import preview load: {}", preview.error().message);
  log::info(kTarget, "[TIMING] import preview loaded in {}", elapsed_since(started));
  return std::optional<inf::PreviewBundle>(inf::PreviewBundle{std::move(*preview)});
}

Result<eng::ImportPipeline> load_dedicated(const inf::ModelPaths& paths, inf::AsrVariant tier) {
  // The first absent key is the one named: a map holding only asr gives "missing 'vad' in paths
  // map".
  for (const char* key : {"asr", "vad", "diarizer"})
    if (!paths.contains(key)) return fail("missing '{}' in paths map", key);
  auto files = eng::pipeline_model_files(paths, tier);
  if (!files) return fail("import model load: {}", files.error().message);
  VORMA_ASSIGN_OR_RETURN(auto preview, load_preview(paths, tier));

  log::info(kTarget, "[TIMING] import PipelineModels::load starting");
  const auto started = std::chrono::steady_clock::now();
  // The live load's session options: the import runs the same models.
  auto models = eng::PipelineModels::load(eng::model_set_options(inf::available_cores()), *files);
  if (!models) return fail("import model load: {}", models.error().message);
  log::info(kTarget, "[TIMING] import PipelineModels::load complete in {}", elapsed_since(started));

  // Reads models->batch, so it must come before the models are moved into the pipeline.
  eng::vocab::seed_ctc_bundle_from_batch(models->batch, paths);
  return eng::build_import_pipeline(std::move(*models), preview);
}

} // namespace

Result<eng::ImportPipeline>
load_import_pipeline(const inf::ModelPaths& paths, std::string_view tier_text,
                     const std::function<eng::ModelLoadGuard()>& lock_models) {
  // Text that does not parse as a tier falls back to V2 without an error, and so loads no preview.
  const auto tier = inf::parse_asr_variant(tier_text).value_or(inf::AsrVariant::V2);
  std::optional<eng::SharedModels> shared;
  {
    // The guard lasts for this block alone; shared is declared outside it so the result outlives
    // the lock.
    auto slot = lock_models();
    shared = eng::share_loaded_models(*slot, tier);
  }
  if (shared) {
    log::info(kTarget, "import: sharing the live engine's loaded models");
    return eng::build_import_pipeline(std::move(shared->models), shared->preview);
  }
  log::info(kTarget, "import: live engine not warm — loading a dedicated model set");
  return load_dedicated(paths, tier);
}

} // namespace vorma::app::engine
