/*
 * Answers the front end's status queries from objects registered on the application handle. A
 * missing engine or batch is an ordinary answer (false, an empty object or null); the settings
 * lookup is the one step here that can refuse a call.
 */
#include "app/engine/engine_commands.h"

#include <optional>

#include "app/engine/import_batch.h"
#include "app/engine/speech_engine.h"
#include "app/settings/settings_commands.h"
#include "app/settings/store.h"

namespace vorma::app::engine {

CommandResult engine_get_models_ready_command(CommandContext& call) {
  VORMA_ASSIGN_OR_RETURN(auto store, settings::settings_store(call));
  const settings::AsrModelVersion version = store->snapshot()->asr_model_version;
  // Until an engine is registered no model set can be loaded.
  const auto engine = call.app().managed<SpeechEngine>();
  return OrderedJson(engine != nullptr && engine->is_variant_loaded(version));
}

CommandResult engine_get_model_statuses_command(CommandContext& call) {
  // Starts as an object, so that an empty status map is sent as {} and not as null.
  OrderedJson statuses = OrderedJson::object();
  if (const auto engine = call.app().managed<SpeechEngine>())
    for (const auto& [name, status] : engine->model_statuses())
      statuses[name] = OrderedJson{{"phase", status.state}, {"progress", status.progress}};
  return statuses;
}

CommandResult engine_get_import_batch_command(CommandContext& call) {
  const auto batch = call.app().managed<ImportBatch>();
  // Null has two causes: no batch object is registered, or the registered one reports no status.
  if (!batch) return OrderedJson(nullptr);
  const std::optional<ImportBatchStatus> status = engine_get_import_batch(*batch);
  if (!status) return OrderedJson(nullptr);
  return import_batch_status_to_json(*status);
}

} // namespace vorma::app::engine
