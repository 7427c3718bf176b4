/*
 * Records in the database that a speaker was taken out of a meeting, lifts that record, and takes
 * a speaker off the live roster in memory. The two database functions run one statement each on
 * the caller's connection, so they belong to whatever transaction is open on it. The roster
 * function writes nothing to the database, and none of the three calls another: a caller that
 * needs both effects has to make both calls.
 */
#include "app/speaker/store/removals.h"

#include "app/database/connection.h"
#include "app/speaker/live_roster.h"
#include "vorma-core/clock.h"

namespace vorma::app::speaker::store {

Result<bool> clear_speaker_removal(database::Connection& conn, std::string_view meeting_id,
                                   std::string_view speaker_id) {
  auto deleted = database::run_statement(
      conn, "DELETE FROM meeting_removed_speaker WHERE meetingId = ?1 AND speakerId = ?2",
      meeting_id, speaker_id);
  if (!deleted)
    return fail("Failed to clear speaker removal ({}, {}): {}", meeting_id, speaker_id,
                deleted.error().message);
  // No mark to delete is a normal outcome, reported as false.
  return *deleted > 0;
}

Status mark_speaker_removed(database::Connection& conn, std::string_view meeting_id,
                            std::string_view speaker_id) {
  // Removing a speaker again only renews the time of the mark.
  auto marked = database::run_statement(
      conn,
      "INSERT INTO meeting_removed_speaker (meetingId, speakerId, removedAt) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(meetingId, speakerId) DO UPDATE SET removedAt = excluded.removedAt",
      meeting_id, speaker_id, now_seconds());
  if (!marked)
    return fail("Failed to mark speaker removed ({}, {}): {}", meeting_id, speaker_id,
                marked.error().message);
  return {};
}

std::optional<LiveRosterRemoval> forget_speaker_on_live_roster(LiveRoster& roster,
                                                               std::string_view speaker_id) {
  // Held until the return, so the dismissal, the entry and the meeting id belong to one state of
  // the roster.
  auto data = roster.lock();
  if (auto dismissed = data->dismissed.find(speaker_id); dismissed != data->dismissed.end())
    data->dismissed.erase(dismissed);
  auto entry = roster_take_entry(data->entries, speaker_id);
  // By now both are already gone from the roster; an empty result only means there is no removal
  // to report.
  if (!entry || !data->meeting_id) return std::nullopt;
  // "maybe" and "inferred" entries are the suggestions the front end shows.
  return LiveRosterRemoval{*data->meeting_id, entry->kind != RosterKind::Asserted};
}

} // namespace vorma::app::speaker::store
