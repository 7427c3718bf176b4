/*
 * Arms the bundle's vocabulary for a dictation with the settings its caller hands in, rather than
 * a fresh snapshot from the store.
 */
#include "app/dictation/dictation_vocabulary.h"

#include "app/dictation/internal/vocabulary_arming.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"

namespace vorma::app::dictation::internal {

void arm_dictation_vocabulary(
    AppHandle& app, std::shared_ptr<const settings::Settings> settings,
    const std::optional<std::string>& meeting_id,
    const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle) {
  auto state = app.state();
  // The database is dereferenced below, so a missing state or database ends the call here, without
  // an error.
  if (!state || !state->db || !bundle) return;
  ensure_dictation_vocabulary(app, *state->db, std::move(settings), /*listen_mode=*/false,
                              meeting_id, bundle);
}

} // namespace vorma::app::dictation::internal
