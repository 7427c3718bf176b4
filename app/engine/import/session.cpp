#include "app/engine/import/session.h"

// Placeholder bodies until the import session is built.
namespace vorma::app::engine {

std::expected<AdmittedImport, AdmitError> decode_import_file(AppHandle&, const ImportRequest&) {
  return std::unexpected(AdmitError::failed("Imports are not built yet."));
}

ImportOutcome run_import_session(AppHandle&, AdmittedImport, std::optional<std::string>,
                                 const ImportCancelProbe&) {
  return ImportOutcome::Failed;
}

void emit_import_reveal(AppHandle&) {}
void emit_import_error(AppHandle&, std::string_view) {}

} // namespace vorma::app::engine
