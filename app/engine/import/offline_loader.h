// The model set of one import: the live engine's set when it is loaded on the
// import's tier (shared sessions, nothing loaded), else a dedicated set loaded
// from the admitted pack folders and released with the import.
//
//   auto pipeline = load_import_pipeline(admitted.model_paths, admitted.tier);
//   if (!pipeline) fail("import: model prep failed: {}", pipeline.error().message);
#pragma once

#include <functional>
#include <string_view>

#include "vorma-core/error.h"
#include "vorma-engine/models/shared_model_set.h"
#include "vorma-inference/asr_variant.h"

namespace vorma::app::engine {

// The process-wide model-load lock is held only while the live set is
// inspected and cloned, never during a dedicated load. Errors: "missing
// '{key}' in paths map", "import preview load: {}", "import model load: {}".
Result<vorma::engine::ImportPipeline>
load_import_pipeline(const inference::ModelPaths& paths, std::string_view tier,
                     const std::function<vorma::engine::ModelLoadGuard()>& lock_models =
                         vorma::engine::lock_model_load);

} // namespace vorma::app::engine
