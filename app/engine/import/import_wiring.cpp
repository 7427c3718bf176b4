#include "app/engine/import/import_wiring.h"

#include <memory>

#include "app/engine/import_batch.h"
#include "app/frame/app_handle.h"

namespace vorma::app::engine {

void register_import_services(AppHandle& app) {
  app.manage(std::make_shared<ImportBatch>());
  app.manage(std::make_shared<ActiveImportSlot>());
}

} // namespace vorma::app::engine
