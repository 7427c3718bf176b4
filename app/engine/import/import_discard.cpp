#include "app/engine/import/import_discard.h"

#include <string>

#include "app/audio/storage.h"
#include "app/database/invalidation.h"
#include "app/engine/engine_event_json.h"
#include "app/engine/import/import_guard.h"
#include "app/engine/persistence/recording_neighbours.h"
#include "app/frame/app_handle.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_delete.h"
#include "vorma-core/log.h"

namespace vorma::app::engine {
namespace {
constexpr std::string_view kTarget = "vorma_app::engine::import::session";
}

void discard_import_meeting(AppHandle& app, std::string_view meeting_id) {
  release_session_slot(app);
  const auto state = app.state();
  if (state && state->db)
    if (auto deleted = meetings::delete_meeting(*state->db, meeting_id); !deleted)
      log::error(kTarget, "import: discard meeting {}: {}", meeting_id, deleted.error().message);
  recording_neighbours_of(app).speakers->forget_meeting_roster(app, meeting_id);
  if (state)
    if (auto removed = audio::delete_meeting_audio(state->audio_dir, meeting_id); !removed)
      log::warn(kTarget, "import: remove audio dir: {}", removed.error().message);

  using database::DbDomain;
  database::emit_db_invalidated(app, {DbDomain::Imports, DbDomain::Upcoming});
  database::emit_meeting_gone(app, meeting_id);
  host_emit_event(app, import_stopped(meeting_id, /*discarded=*/true));
}

} // namespace vorma::app::engine
