/*
 * Creates the import services and hands them to the application handle.
 */
#include "app/engine/import/import_wiring.h"

#include <memory>

#include "app/engine/import/import_hooks.h"
#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"

namespace vorma::app::engine {

void register_import_services(AppHandle& app) {
  app.manage(std::make_shared<ImportBatch>());
  app.manage(std::make_shared<ActiveImportSlot>());
  app.manage<RecordingImportHooks>(std::make_shared<BatchImportHooks>());
  // This one keeps a reference to `app`, so it must not be asked after the handle is gone.
  app.manage<ImportActivity>(std::make_shared<SlotImportActivity>(app));
}

} // namespace vorma::app::engine
