#include "vorma-engine/models/shared_model_set.h"

#include <utility>

namespace vorma::engine {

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
  if (!set.loaded || set.tier != static_cast<std::uint8_t>(tier)) return std::nullopt;
  return SharedModels{clone_pipeline_models(set.loaded->models), set.loaded->preview};
}

} // namespace vorma::engine
