/*
 * Stores who takes part in a meeting and respects the marks of speakers the user has removed.
 * Listings go through a reader connection; the changes and the lookup of removed speakers hold the
 * writer. There are two ways in: an automatic addition gives way to a removal mark, while the
 * user's own addition clears it. Changes that touch both the participant and the mark share one
 * transaction, so the two cannot drift apart when a step fails.
 */
#include "app/speaker/store/participants.h"

#include <utility>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/row_helpers.h"
#include "app/speaker/store/removals.h"
#include "vorma-core/clock.h"
#include "vorma-core/log.h"

namespace vorma::app::speaker::store {
namespace {

constexpr std::string_view kParticipantsTarget = "vorma_app::meeting_participants_queries";
constexpr std::string_view kRemovedTarget = "vorma_app::removed_speakers";

Result<std::string> first_text(const database::Statement& stmt) { return stmt.get<std::string>(0); }

// NULL is a proper value for the channel, meaning a participant without a pin, so it is read as an
// optional and the row is kept.
Result<ParticipantChannel> participant_channel_from_row(const database::Statement& stmt) {
  VORMA_ASSIGN_OR_RETURN(auto speaker_id, stmt.get<std::string>(0));
  VORMA_ASSIGN_OR_RETURN(auto channel, stmt.get<std::optional<std::string>>(1));
  return ParticipantChannel{std::move(speaker_id), std::move(channel)};
}

} // namespace

Result<std::vector<Speaker>> list_meeting_participants(database::DbPool& pool,
                                                       std::string_view meeting_id) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query meeting participants: {}", reader.error().message);
  // NULLS LAST is needed because SQLite otherwise sorts NULL first when ascending, which would
  // open the list with the unnamed speakers. NOCASE puts "dee" before "L-ana".
  auto stmt = (*reader)->prepare_cached(
      "SELECT s.id, s.label, s.notes, s.color FROM meeting_participant mp "
      "JOIN speaker s ON mp.speakerId = s.id WHERE mp.meetingId = ?1 "
      "ORDER BY s.label COLLATE NOCASE ASC NULLS LAST");
  if (!stmt) return fail("Failed to prepare list_meeting_participants: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query meeting participants: {}", bound.error().message);
  return database::collect_rows<Speaker>(*stmt, speaker_from_row, "participant",
                                         "Failed to query meeting participants",
                                         kParticipantsTarget);
}

// The query has no ORDER BY, so callers must not rely on the order of the ids.
Result<std::vector<std::string>> list_meeting_participant_ids(database::DbPool& pool,
                                                              std::string_view meeting_id) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query participant ids: {}", reader.error().message);
  auto stmt =
      (*reader)->prepare_cached("SELECT speakerId FROM meeting_participant WHERE meetingId = ?1");
  if (!stmt)
    return fail("Failed to prepare list_meeting_participant_ids: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query participant ids: {}", bound.error().message);
  // Not `collect_rows`: this read's warning names no "row".
  std::vector<std::string> ids;
  for (;;) {
    // A step has three outcomes: an error ends the read, false means no more rows, true means a
    // row is ready.
    auto more = stmt->step();
    if (!more) return fail("Failed to query participant ids: {}", more.error().message);
    if (!*more) break;
    auto id = first_text(*stmt);
    // One unreadable id costs only its own row: it is logged and skipped, so the list can be
    // shorter than the table.
    if (!id) {
      log::warn(kParticipantsTarget, "Skipping malformed participant id: {}", id.error().message);
      continue;
    }
    ids.push_back(std::move(*id));
  }
  return ids;
}

// One entry per participant, pinned or not, in no fixed order.
Result<std::vector<ParticipantChannel>>
list_meeting_participant_channels(database::DbPool& pool, std::string_view meeting_id) {
  auto reader = pool.checkout_reader();
  if (!reader) return fail("Failed to query participant channels: {}", reader.error().message);
  auto stmt = (*reader)->prepare_cached(
      "SELECT speakerId, channel FROM meeting_participant WHERE meetingId = ?1");
  if (!stmt)
    return fail("Failed to prepare list_meeting_participant_channels: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query participant channels: {}", bound.error().message);
  return database::collect_rows<ParticipantChannel>(*stmt, participant_channel_from_row, "channel",
                                                    "Failed to query participant channels",
                                                    kParticipantsTarget);
}

Result<std::set<std::string, std::less<>>> removed_speaker_ids(database::DbPool& pool,
                                                               std::string_view meeting_id) {
  // Reads under the writer's lock, so the lookup waits for a change in progress and sees its
  // result.
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to query removed speakers: {}", writer.error().message);
  auto stmt = (*writer)->prepare_cached(
      "SELECT speakerId FROM meeting_removed_speaker WHERE meetingId = ?1");
  if (!stmt) return fail("Failed to prepare removed_speaker_ids: {}", stmt.error().message);
  if (auto bound = stmt->bind_all(meeting_id); !bound)
    return fail("Failed to query removed speakers: {}", bound.error().message);
  VORMA_ASSIGN_OR_RETURN(auto ids, database::collect_rows<std::string>(
                                       *stmt, first_text, "removed-speaker",
                                       "Failed to query removed speakers", kRemovedTarget));
  // The strings are moved, not copied, out of the list. `std::less<>` lets callers look up a
  // `string_view` without building a string first.
  return std::set<std::string, std::less<>>(std::make_move_iterator(ids.begin()),
                                            std::make_move_iterator(ids.end()));
}

// True only when a row was added. False covers both a speaker who already takes part and one the
// user removed; callers cannot tell the two apart. The mark is checked inside the insert statement
// itself, so no removal can slip in between check and insert.
Result<bool> auto_add_participant(database::DbPool& pool, std::string_view meeting_id,
                                  std::string_view speaker_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to auto-add meeting participant ({}, {}): {}", meeting_id, speaker_id,
                e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  // A removal by the user outlasts automatic additions.
  auto inserted = database::run_statement(
      writer->connection(),
      "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt) "
      "SELECT ?1, ?2, ?3 WHERE NOT EXISTS (SELECT 1 FROM meeting_removed_speaker "
      "WHERE meetingId = ?1 AND speakerId = ?2)",
      meeting_id, speaker_id, now_seconds());
  if (!inserted) return failed(inserted.error());
  // The changed-row count is 1 for a new participant and 0 when the row existed or a removal mark
  // held it back.
  return *inserted > 0;
}

Result<ParticipantInsert> insert_participant_clearing_removal(database::DbPool& pool,
                                                              std::string_view meeting_id,
                                                              std::string_view speaker_id) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin add-participant tx: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin add-participant tx: {}", tx.error().message);
  // The two results are independent: a participant who is already there but carries a stray mark
  // has the mark cleared with `inserted` still false.
  ParticipantInsert result;
  // The user's own addition overrides an earlier removal.
  VORMA_ASSIGN_OR_RETURN(result.removal_cleared,
                         clear_speaker_removal(tx->connection(), meeting_id, speaker_id));
  // An existing row is left as it is, with its pin and its first `addedAt`. If the insert fails,
  // as for an unknown speaker, the function returns before the commit and the cleared mark is not
  // committed either.
  auto inserted = database::run_statement(
      tx->connection(),
      "INSERT OR IGNORE INTO meeting_participant (meetingId, speakerId, addedAt) "
      "VALUES (?1, ?2, ?3)",
      meeting_id, speaker_id, now_seconds());
  if (!inserted)
    return fail("Failed to add meeting participant ({}, {}): {}", meeting_id, speaker_id,
                inserted.error().message);
  result.inserted = *inserted > 0;
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit add-participant tx: {}", committed.error().message);
  return result;
}

// `record_removal` decides whether the speaker may come back by itself: with the mark stored,
// `auto_add_participant` skips the speaker until the user adds it again; without it, the next
// automatic addition goes through.
Status remove_meeting_participant(database::DbPool& pool, std::string_view meeting_id,
                                  std::string_view speaker_id, bool record_removal) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin remove-participant tx: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin remove-participant tx: {}", tx.error().message);
  // Deleting a speaker who is not a participant changes no rows and is no error, so the mark can
  // still be recorded.
  if (auto deleted = database::run_statement(
          tx->connection(),
          "DELETE FROM meeting_participant WHERE meetingId = ?1 AND speakerId = ?2", meeting_id,
          speaker_id);
      !deleted)
    return fail("Failed to remove meeting participant ({}, {}): {}", meeting_id, speaker_id,
                deleted.error().message);
  // Part of the same transaction: if the mark cannot be stored, the deletion is not committed.
  if (record_removal) VORMA_TRY(mark_speaker_removed(tx->connection(), meeting_id, speaker_id));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit remove-participant tx: {}", committed.error().message);
  return {};
}

} // namespace vorma::app::speaker::store
