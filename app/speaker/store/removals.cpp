#include "app/speaker/store/removals.h"

#include "app/database/connection.h"

namespace vorma::app::speaker::store {

Result<bool> clear_speaker_removal(database::Connection& conn, std::string_view meeting_id,
                                   std::string_view speaker_id) {
  auto deleted = database::run_statement(
      conn, "DELETE FROM meeting_removed_speaker WHERE meetingId = ?1 AND speakerId = ?2",
      meeting_id, speaker_id);
  if (!deleted)
    return fail("Failed to clear speaker removal ({}, {}): {}", meeting_id, speaker_id,
                deleted.error().message);
  return *deleted > 0;
}

} // namespace vorma::app::speaker::store

// Placeholders until the removal marks are built.
namespace vorma::app::speaker::store {

Status mark_speaker_removed(database::Connection&, std::string_view, std::string_view) {
  return fail("not built yet");
}
std::optional<LiveRosterRemoval> forget_speaker_on_live_roster(LiveRoster&, std::string_view) {
  return std::nullopt;
}

} // namespace vorma::app::speaker::store
