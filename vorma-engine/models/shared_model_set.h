// The process-wide slot where the live loader publishes its model set, so that
// an import of the same tier shares its sessions instead of loading a second
// set. Every read and write goes through the slot's lock.
//
//   {
//     auto slot = lock_model_load();
//     if (auto shared = share_loaded_models(*slot, tier)) run_import_on(*shared);
//   }
//   ImportPipeline import = build_import_pipeline(std::move(shared->models), shared->preview);
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "vorma-engine/lane/pipeline.h"
#include "vorma-engine/models/pipeline_models.h"
#include "vorma-engine/workers/commit_message.h"
#include "vorma-inference/preview_bundle.h"

namespace vorma::engine {

// A published model set: a clone of the live load's models and its preview
// bundle's handles.
struct SharedModels {
  PipelineModels models;
  std::optional<inference::PreviewBundle> preview;
};

struct SharedModelSet {
  // Tier index (`AsrVariant`) of the last live load; stays when emptied.
  std::uint8_t tier = 0;
  std::optional<SharedModels> loaded;
};

// Holds the slot's lock for as long as it lives.
class ModelLoadGuard {
public:
  SharedModelSet& operator*() const { return *set_; }
  SharedModelSet* operator->() const { return set_; }

private:
  friend class ModelSetSlot;
  ModelLoadGuard(std::mutex& mutex, SharedModelSet& set) : lock_(mutex), set_(&set) {}
  std::unique_lock<std::mutex> lock_;
  SharedModelSet* set_;
};

// A slot with its lock; the process has one (`lock_model_load`), tests make
// their own.
class ModelSetSlot {
public:
  ModelLoadGuard lock() { return ModelLoadGuard(mutex_, set_); }

private:
  std::mutex mutex_;
  SharedModelSet set_;
};

// The guard of the process-wide slot.
ModelLoadGuard lock_model_load();

// What the live loader writes at the end of every successful load.
void publish_models(SharedModelSet& set, inference::AsrVariant tier, SharedModels models);

// The engine host's shutdown: the models go, the tier stays.
void clear_published_models(SharedModelSet& set);

// The sharing rule of an import: a clone of the published set (models through
// `clone_pipeline_models`, the preview handles copied) when the slot holds one
// of the same tier, else nothing. Call it with the guard held.
std::optional<SharedModels> share_loaded_models(const SharedModelSet& set,
                                                inference::AsrVariant tier);

// What an imported file runs on: a pipeline without a streaming preview
// (`preview_off`, no decoder) and its commit models.
struct ImportPipeline {
  Pipeline pipeline;
  CommitModels commit;
};

// Builds the import's pipeline over `models` (a clone for this import). The
// commit side gets a Nemotron decoder over `preview` only for the multilingual
// TDT model with a Nemotron bundle; never for the English TDT or CTC models.
// Build it outside the slot's lock.
ImportPipeline build_import_pipeline(PipelineModels models,
                                     const std::optional<inference::PreviewBundle>& preview);

} // namespace vorma::engine
