#include "app/dictation/internal/listen_vocabulary.h"

// Before any header that opens vorma::app::engine, which the arming's header
// would otherwise take for vorma::engine.
#include "app/dictation/dictation_vocabulary.h"

#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/settings/store.h"

namespace vorma::app::dictation {

void arm_listen_vocabulary(
    AppHandle& app, const std::optional<std::string>& meeting_id,
    const std::shared_ptr<vorma::engine::dictation::DictationBundle>& bundle) {
  auto state = app.state();
  if (!state || !state->db || !state->settings) return;
  ensure_dictation_vocabulary(app, *state->db, state->settings->snapshot(), /*listen_mode=*/true,
                              meeting_id, bundle);
}

} // namespace vorma::app::dictation
