#include "app/speaker/store/speaker_lifecycle.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<DeleteSpeakerOutcome> delete_speaker(AppState& state, std::string_view speaker_id,
                                            const std::optional<std::string>& reassign_to) {
  return fail("not built yet");
}

Status delete_speaker_row(database::DbPool& pool, std::string_view speaker_id) {
  return fail("not built yet");
}

Status merge_voice_ref_slots(database::Connection& tx, std::string_view source_id,
                             std::string_view target_id) {
  return fail("not built yet");
}

Status relabel_frozen_insights(database::Connection& tx, std::string_view source_id,
                               std::string_view target_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
