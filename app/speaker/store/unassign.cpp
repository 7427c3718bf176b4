#include "app/speaker/store/unassign.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Status unassign_segment_speaker(database::DbPool& pool, std::string_view segment_id) {
  return fail("not built yet");
}

Result<BulkUnassignOutcome> bulk_unassign_speaker_segments(AppState& state,
                                                           std::string_view speaker_id,
                                                           std::string_view meeting_id,
                                                           bool is_live_meeting) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
