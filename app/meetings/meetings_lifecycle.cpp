/*
 * Creates, ends, promotes and removes meeting rows, mostly by taking the pool's writer, opening a
 * transaction, running helpers on its connection and committing last. An early return on an error
 * leaves before the commit, so the steps of one operation are stored together or not at all.
 * Recording starts and recovered recordings share one insert, and both import endings stamp the
 * meeting, drop its recorded-at key and queue its follow-up work. The device owner is added as
 * participant in the same transaction as the row it belongs to. Errors gain a prefix naming the
 * failed step.
 */
#include "app/meetings/meetings_lifecycle.h"

#include <cstdint>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/meetings/meeting_sync_keys.h"
#include "app/meetings/post_meeting_queue.h"
#include "app/text/limits.h"
#include "vorma-core/clock.h"

namespace vorma::app::meetings {
namespace {

// Whether the query yields a row.
template <class... Args>
Result<bool> row_exists(database::Connection& conn, std::string_view sql, const Args&... values) {
  // Binds the values in order to ?1, ?2 and so on, and steps once, since one row settles the
  // answer. Errors pass through bare; both callers add their own prefix.
  VORMA_ASSIGN_OR_RETURN(auto stmt, conn.prepare_cached(sql));
  VORMA_TRY(stmt.bind_all(values...));
  VORMA_ASSIGN_OR_RETURN(auto row, stmt.step());
  return row;
}

// The new row of `create_meeting`, on the caller's transaction.
Status insert_meeting(database::Connection& conn, std::string_view meeting_id, double started_at,
                      std::string_view source, const std::optional<std::string>& detected_app,
                      std::optional<StartCause> start_cause, std::string_view state) {
  if (auto inserted = database::run_statement(
          conn,
          "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
          "detectedApp) VALUES (?1, ?2, ?3, NULL, ?4, ?5, NULL, ?6)",
          meeting_id, kNewRecordingTitle, started_at, state, source, detected_app);
      !inserted)
    return fail("Failed to insert meeting: {}", inserted.error().message);
  // The cause is written by a second statement, so a start without one leaves the column as the
  // INSERT left it.
  if (start_cause) {
    if (auto stamped =
            database::run_statement(conn, "UPDATE meeting SET startCause = ?2 WHERE id = ?1",
                                    meeting_id, start_cause_text(*start_cause));
        !stamped)
      return fail("Failed to stamp start cause: {}", stamped.error().message);
  }
  // Comes after the INSERT because it refers to the new meeting. Imported audio does not show that
  // the device owner took part, so it gets no microphone participant here; `end_import` adds one
  // on promotion.
  if (source != "imported") VORMA_TRY(tag_device_owner_participant(conn, meeting_id));
  return {};
}

} // namespace

Result<Meeting> create_meeting(database::DbPool& db, std::string_view meeting_id, double started_at,
                               std::string_view source, std::optional<std::string> detected_app,
                               std::optional<StartCause> start_cause, std::string_view state) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin create_meeting transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin create_meeting transaction: {}", tx.error().message);
  // The row, its start cause and its participant share this transaction; a failure in any of them
  // returns before the commit.
  VORMA_TRY(insert_meeting(tx->connection(), meeting_id, started_at, source, detected_app,
                           start_cause, state));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit create_meeting transaction: {}", committed.error().message);

  // Built only once the commit has succeeded. The start cause is not copied into it, and
  // `detected_app` can be moved now because the insert has finished reading it.
  Meeting meeting;
  meeting.id = std::string(meeting_id);
  meeting.title = std::string(kNewRecordingTitle);
  meeting.started_at = started_at;
  meeting.state = std::string(state);
  meeting.source = std::string(source);
  meeting.detected_app = std::move(detected_app);
  // The INSERT names no contentKind, so this value has to agree with what the table fills in by
  // itself.
  meeting.content_kind = "meeting";
  return meeting;
}

Status create_recovered_meeting(database::DbPool& db, std::string_view meeting_id,
                                double started_at, double ended_at) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin create_meeting transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin create_meeting transaction: {}", tx.error().message);
  VORMA_TRY(insert_meeting(tx->connection(), meeting_id, started_at, kRecoveredSource, std::nullopt,
                           std::nullopt, "ended"));
  // The shared insert writes a NULL endedAt, so the end is added here. Within one transaction, no
  // other connection finds the row 'ended' but without its end.
  if (auto ended = database::run_statement(
          tx->connection(),
          "UPDATE meeting SET endedAt = ?2, stopCause = 'recovered' WHERE id = ?1", meeting_id,
          ended_at);
      !ended)
    return fail("Failed to end recovered meeting {}: {}", meeting_id, ended.error().message);
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit create_meeting transaction: {}", committed.error().message);
  return {};
}

bool title_present(std::string_view title) { return !text::is_blank(title); }

// Only a wholly blank title is swapped; one that shows something keeps its outer spaces, so " Plan
// " stays " Plan " and "   " becomes "New recording".
std::string effective_manual_title(std::string_view title) {
  return std::string(title_present(title) ? title : kNewRecordingTitle);
}

Status insert_manual_meeting(database::Connection& conn, std::string_view meeting_id,
                             std::string_view title, double started_at,
                             std::optional<double> ended_at,
                             const std::optional<std::string>& human_notes,
                             const std::optional<std::string>& meeting_url) {
  // Stays empty for a blank title, so the placeholder is not recorded as the user's choice. For "
  // " the row gets title "New recording" with NULL in scheduledTitle and humanTitle; for "Plan"
  // all three hold "Plan".
  std::optional<std::string> human_title;
  if (title_present(title)) human_title = std::string(title);
  // ?3 and ?4 are each used twice: the planned start and end also fill startedAt and endedAt until
  // the meeting has real times.
  if (auto inserted = database::run_statement(
          conn,
          "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, humanNotes, "
          "meetingUrl, scheduledStartAt, scheduledEndAt, scheduledTitle, humanTitle) "
          "VALUES (?1, ?2, ?3, ?4, 'scheduled', 'manual', ?5, ?6, ?3, ?4, ?7, ?7)",
          meeting_id, effective_manual_title(title), started_at, ended_at, human_notes, meeting_url,
          human_title);
      !inserted)
    return fail("Failed to insert manual meeting: {}", inserted.error().message);
  return tag_device_owner_participant(conn, meeting_id);
}

Result<Meeting> create_manual_meeting(database::DbPool& db, std::string_view meeting_id,
                                      std::string_view title, double started_at,
                                      std::optional<double> duration_minutes,
                                      std::optional<std::string> human_notes,
                                      std::optional<std::string> meeting_url) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin manual meeting transaction: {}", writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin manual meeting transaction: {}", tx.error().message);
  std::optional<double> ended_at;
  // Times are in seconds and the duration in minutes: a start of 1000 with 30 minutes ends at
  // 2800. Without a duration both end columns stay NULL.
  if (duration_minutes) ended_at = started_at + *duration_minutes * 60.0;
  VORMA_TRY(insert_manual_meeting(tx->connection(), meeting_id, title, started_at, ended_at,
                                  human_notes, meeting_url));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit manual meeting: {}", committed.error().message);

  Meeting meeting;
  meeting.id = std::string(meeting_id);
  // Uses the same function as the insert, so the returned title equals the stored one.
  meeting.title = effective_manual_title(title);
  meeting.started_at = started_at;
  meeting.ended_at = ended_at;
  meeting.state = "scheduled";
  meeting.source = "manual";
  meeting.human_notes = std::move(human_notes);
  meeting.meeting_url = std::move(meeting_url);
  meeting.content_kind = "meeting";
  return meeting;
}

Result<std::optional<std::string>> fetch_user_speaker_id(database::Connection& conn) {
  const auto failed = [](const Error& e) {
    return fail("Failed to fetch user speaker id: {}", e.message);
  };
  auto stmt = conn.prepare_cached("SELECT id FROM speaker WHERE isUser = 1 LIMIT 1");
  if (!stmt) return failed(stmt.error());
  // Puts the statement back to its start, so the step gives the first row even if an earlier use
  // left it part-way.
  stmt->reset();
  auto row = stmt->step();
  if (!row) return failed(row.error());
  // No marked speaker is an ordinary answer, kept apart from a failed query;
  // `tag_device_owner_participant` then succeeds without writing.
  if (!*row) return std::optional<std::string>();
  auto id = stmt->get<std::string>(0);
  if (!id) return failed(id.error());
  return std::optional<std::string>(std::move(*id));
}

Status tag_device_owner_participant(database::Connection& conn, std::string_view meeting_id) {
  VORMA_ASSIGN_OR_RETURN(auto owner, fetch_user_speaker_id(conn));
  if (!owner) return {};
  // The WHERE keeps the user's removal of the owner; the upsert keeps addedAt.
  if (auto tagged = database::run_statement(
          conn,
          "INSERT INTO meeting_participant (meetingId, speakerId, addedAt, channel) "
          "SELECT ?1, ?2, ?3, 'mic' WHERE NOT EXISTS (SELECT 1 FROM meeting_removed_speaker "
          "WHERE meetingId = ?1 AND speakerId = ?2) "
          "ON CONFLICT(meetingId, speakerId) DO UPDATE SET channel = 'mic'",
          meeting_id, *owner, now_seconds());
      !tagged)
    return fail("Failed to tag device-owner participant: {}", tagged.error().message);
  return {};
}

Status reap_starting_meeting(database::DbPool& db, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to reap starting meeting {}: {}", meeting_id, e.message);
  };
  auto writer = db.lock_writer();
  if (!writer) return failed(writer.error());
  // The state is tested inside the DELETE, so a meeting that has meanwhile moved on from
  // 'starting' cannot be removed on the strength of an older check.
  if (auto reaped = database::run_statement(
          writer->connection(), "DELETE FROM meeting WHERE id = ?1 AND state = 'starting'",
          meeting_id);
      !reaped)
    return failed(reaped.error());
  return {};
}

Result<bool> has_user_content(database::DbPool& db, std::string_view meeting_id) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to check user content for {}: {}", meeting_id, e.message);
  };
  auto writer = db.lock_writer();
  if (!writer) return failed(writer.error());
  // The condition names its columns as meeting.*, so the table must appear here under that name,
  // without an alias. A missing meeting gives no row and therefore false, the same as one without
  // user content.
  const std::string sql =
      fmt::format("SELECT 1 FROM meeting WHERE id = ?1 AND {}", kUserContentCondition);
  auto found = row_exists(writer->connection(), sql, meeting_id);
  if (!found) return failed(found.error());
  return *found;
}

Status mark_import_recorded(database::DbPool& db, std::string_view meeting_id, double recorded_at) {
  const auto failed = [&](const Error& e) {
    return fail("Failed to note when {} was recorded: {}", meeting_id, e.message);
  };
  auto writer = db.lock_writer();
  if (!writer) return failed(writer.error());
  // The id is part of the key, so each meeting has its own entry in the shared table and a later
  // call replaces only that one.
  const std::string key = std::string(kImportRecordedPrefix) + std::string(meeting_id);
  if (auto written = database::run_statement(writer->connection(),
                                             "INSERT INTO sync_state (k, v) VALUES (?1, ?2) "
                                             "ON CONFLICT(k) DO UPDATE SET v = excluded.v",
                                             key, sync_time_text(recorded_at));
      !written)
    return failed(written.error());
  return {};
}

// The change count is not looked at, so an unknown id is no failure and still reaches the two key
// writes; callers must pass an existing meeting. The three writes belong together, which is why
// the caller has to hold a transaction.
Status finalize_meeting_times(database::Connection& conn, std::string_view meeting_id,
                              double started_at, double ended_at, double ended_here_at) {
  if (auto ended = database::run_statement(
          conn, "UPDATE meeting SET startedAt = ?2, endedAt = ?3, state = 'ended' WHERE id = ?1",
          meeting_id, started_at, ended_at);
      !ended)
    return fail("Failed to finalize import {}: {}", meeting_id, ended.error().message);
  if (auto stamped = mark_phone_ended_here(conn, meeting_id, ended_here_at); !stamped)
    return stamped;
  return clear_import_recorded(conn, meeting_id);
}

Status finish_import_meeting(database::DbPool& db, std::string_view meeting_id, double started_at,
                             double ended_at, double at) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin finalize of {}: {}", meeting_id, writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin finalize of {}: {}", meeting_id, tx.error().message);
  if (auto s = finalize_meeting_times(tx->connection(), meeting_id, started_at, ended_at, at); !s)
    return s;
  // Queued before the commit, so the import cannot be stored as ended without its follow-up work,
  // nor the work without the ended import.
  if (auto s = queue_post_meeting_work(tx->connection(), meeting_id, at); !s) return s;
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit finalize of {}: {}", meeting_id, committed.error().message);
  return {};
}

Result<bool> end_import(database::DbPool& db, std::string_view meeting_id, double ended_at,
                        double new_started_at, std::optional<std::string> recorded_on, double at) {
  auto writer = db.lock_writer();
  if (!writer)
    return fail("Failed to begin finalize of {}: {}", meeting_id, writer.error().message);
  auto tx = writer->connection().begin();
  if (!tx) return fail("Failed to begin finalize of {}: {}", meeting_id, tx.error().message);
  // The steps below share this connection. Functions that take the pool would ask for the writer
  // already held here, so they have no place inside this block.
  database::Connection& conn = tx->connection();

  // Has to run before the promotion, which accepts only 'ended' rows and works out the duration
  // from the endedAt written here.
  if (auto ended = database::run_statement(
          conn, "UPDATE meeting SET endedAt = ?2, state = 'ended' WHERE id = ?1", meeting_id,
          ended_at);
      !ended)
    return fail("Failed to finalize meeting {}: {}", meeting_id, ended.error().message);
  VORMA_ASSIGN_OR_RETURN(auto promoted,
                         promote_import_to_meeting(conn, meeting_id, new_started_at, recorded_on));
  // False when the row was not an import any more or does not exist; the stamping, clearing and
  // queueing below still run then.
  if (promoted) {
    VORMA_ASSIGN_OR_RETURN(auto owner, fetch_user_speaker_id(conn));
    // An owner who already takes part is left alone, because tagging would move that participation
    // to the 'mic' channel. Without an owner this stays false and the tagging call below does
    // nothing.
    bool present = false;
    if (owner) {
      auto found = row_exists(
          conn, "SELECT 1 FROM meeting_participant WHERE meetingId = ?1 AND speakerId = ?2",
          meeting_id, *owner);
      if (!found)
        return fail("Failed to read participants of {}: {}", meeting_id, found.error().message);
      present = *found;
    }
    if (!present) VORMA_TRY(tag_device_owner_participant(conn, meeting_id));
  }
  VORMA_TRY(mark_phone_ended_here(conn, meeting_id, at));
  // The recorded-at note only serves an unfinished import; an ended one needs it no more.
  VORMA_TRY(clear_import_recorded(conn, meeting_id));
  VORMA_TRY(queue_post_meeting_work(conn, meeting_id, at));
  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit finalize of {}: {}", meeting_id, committed.error().message);
  return promoted;
}

// A row from 100 to 400 promoted with a new start of 1000 ends at 1000 + (400 - 100) = 1300. As
// contentKind changes in the same UPDATE, a second call matches nothing and cannot shift the times
// again.
Result<bool> promote_import_to_meeting(database::Connection& conn, std::string_view meeting_id,
                                       double new_started_at,
                                       const std::optional<std::string>& recorded_on) {
  // SET expressions read the row's old values, so the duration carries over.
  auto changed = database::run_statement(
      conn,
      "UPDATE meeting SET contentKind = 'meeting', endedAt = ?2 + (endedAt - startedAt), "
      "startedAt = ?2, recordedOn = COALESCE(?3, recordedOn) "
      "WHERE id = ?1 AND contentKind = 'import' AND state = 'ended'",
      meeting_id, new_started_at, recorded_on);
  if (!changed) return fail("Failed to promote import {}: {}", meeting_id, changed.error().message);
  // The id picks out the row, so zero means it was missing, not yet ended or not an import; that
  // is an answer, not an error.
  return *changed > 0;
}

} // namespace vorma::app::meetings
