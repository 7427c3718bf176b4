// Stand-in bodies; the dictation store is built next.
#include "app/dictation/dictation_store.h"

namespace vorma::app::dictation {

Result<std::string> store_dictation(AppHandle&, database::DbPool&, const NewDictation&) {
  return fail("Failed to save dictation: not built yet");
}
void prune_dictations(AppHandle&, database::DbPool&) {}
void prune_dictations_in_background(AppHandle&) {}
void on_sync_changes_applied(AppHandle&, std::span<const std::string>) {}

} // namespace vorma::app::dictation
