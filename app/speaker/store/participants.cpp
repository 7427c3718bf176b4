#include "app/speaker/store/participants.h"

// Placeholder until this module is built.
namespace vorma::app::speaker::store {

Result<std::vector<Speaker>> list_meeting_participants(database::DbPool& pool,
                                                       std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::vector<std::string>> list_meeting_participant_ids(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::vector<ParticipantChannel>>
list_meeting_participant_channels(database::DbPool& pool, std::string_view meeting_id) {
  return fail("not built yet");
}

Result<std::set<std::string, std::less<>>> removed_speaker_ids(database::DbPool& pool,
                                                               std::string_view meeting_id) {
  return fail("not built yet");
}

Result<bool> auto_add_participant(database::DbPool& pool, std::string_view meeting_id,
                                  std::string_view speaker_id) {
  return fail("not built yet");
}

} // namespace vorma::app::speaker::store
