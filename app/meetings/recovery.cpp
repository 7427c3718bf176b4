/*
 * Brings meetings that an earlier session left unfinished to a settled state. The main recovery
 * ends them in one transaction, notes a killed recording in sync_state, and then deletes rows that
 * were still 'starting'. Further functions read or clear that note, extend a meeting to the length
 * of its rescued audio, and decide whether a meeting in 'restarting' may be resumed. State tests
 * sit inside the UPDATE statements, so a meeting that has moved on in the meantime is left alone.
 */
#include "app/meetings/recovery.h"

#include <limits>
#include <utility>
#include <vector>

#include "app/database/pool.h"
#include "app/meetings/meeting_sync_keys.h"
#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::meetings_lifecycle";

// What is needed to set an import's times once it has been ended. recorded_start is the stored
// start of the original recording, and last_end is the greatest segment end, counted from that
// start.
struct StaleImport {
  std::string id;
  double recorded_start;
  double last_end;
};

// Finds its rows by their unfinished state, so it must run before they are ended. The join leaves
// out imports without a stored start; those keep the times that the general UPDATE gives them. An
// import without segments gets 0 as its last end.
Result<std::vector<StaleImport>> read_stale_imports(database::Connection& conn) {
  const auto failed = [](const Error& e) {
    return fail("Failed to read stale imports' recorded starts: {}", e.message);
  };
  auto stmt =
      conn.prepare("SELECT m.id, CAST(s.v AS REAL), "
                   "COALESCE((SELECT MAX(endTime) FROM segment WHERE segment.meetingId = m.id), 0) "
                   "FROM meeting m JOIN sync_state s ON s.k = 'import_recorded_at:' || m.id "
                   "WHERE m.state IN ('recording', 'processing', 'crashed') "
                   "AND m.source = 'imported' AND m.contentKind = 'import' ORDER BY m.rowid");
  if (!stmt) return failed(stmt.error());
  std::vector<StaleImport> imports;
  for (;;) {
    auto more = stmt->step();
    if (!more) return failed(more.error());
    if (!*more) break;
    auto id = stmt->get<std::string>(0);
    if (!id) return failed(id.error());
    auto start = stmt->get<double>(1);
    if (!start) return failed(start.error());
    auto end = stmt->get<double>(2);
    if (!end) return failed(end.error());
    imports.push_back({std::move(*id), *start, *end});
  }
  return imports;
}

// The recording a killed run left live, read before it is ended.
Result<std::optional<std::string>> read_killed_recording(database::Connection& conn) {
  // IS NOT treats NULL as an ordinary value, so a recording without a source still matches,
  // whereas <> would drop it. If several rows are still 'recording', the one started last is
  // chosen, and the higher rowid breaks a tie.
  auto id = database::query_value<std::string>(
      conn, "SELECT id FROM meeting WHERE state = 'recording' "
            "AND (source IS NOT 'imported' OR contentKind IS NOT 'import') "
            "ORDER BY startedAt DESC, rowid DESC LIMIT 1");
  if (!id) return fail("Failed to finalize stale recordings: {}", id.error().message);
  return std::move(*id);
}

// The transaction of steps that end every unfinished meeting; answers how many.
Result<std::int64_t> end_unfinished(database::Connection& conn, double now) {
  // An error return before the commit leaves the whole recovery undone, so the next attempt finds
  // the same unfinished meetings again.
  auto tx = conn.begin();
  if (!tx) return fail("Failed to begin stale recovery: {}", tx.error().message);

  // An import killed before it filed its new row as one is still an import:
  // ended as a recovered one, never as an empty meeting of its own.
  if (auto filed = database::run_statement(
          conn, "UPDATE meeting SET contentKind = 'import' WHERE source = 'imported' "
                "AND contentKind IS NOT 'import' "
                "AND state IN ('recording', 'processing', 'crashed')");
      !filed)
    return fail("Failed to finalize stale recordings: {}", filed.error().message);

  // Both reads have to come before the UPDATE below, because it changes the very states they
  // search for.
  VORMA_ASSIGN_OR_RETURN(auto imports, read_stale_imports(conn));
  VORMA_ASSIGN_OR_RETURN(auto killed, read_killed_recording(conn));

  // A meeting without an end ends at its last line, or where it started.
  auto ended = conn.prepare(
      "UPDATE meeting SET state = 'ended', "
      "endedAt = COALESCE(endedAt, "
      "(SELECT MAX(createdAt) FROM segment WHERE segment.meetingId = meeting.id), startedAt), "
      "stopCause = CASE WHEN source = 'imported' AND contentKind = 'import' "
      "THEN 'recovered' ELSE stopCause END "
      "WHERE state IN ('recording', 'processing', 'crashed')");
  if (!ended) return fail("Failed to finalize stale recordings: {}", ended.error().message);
  auto count = ended->run();
  if (!count) return fail("Failed to finalize stale recordings: {}", count.error().message);

  // Replaces the general end with times taken from the recording itself. With a recorded start of
  // 1000 and a last segment ending at 90, the end passed on is 1090; without segments, start and
  // end are the same.
  for (const auto& import : imports) {
    VORMA_TRY(finalize_meeting_times(conn, import.id, import.recorded_start,
                                     import.recorded_start + import.last_end, now));
  }
  // The start-up rescue gives the killed recording its working folder. Noted
  // with the row's end, so that a start cut short before its rescue hands the
  // recording on to the next.
  if (killed) VORMA_TRY(mark_killed_recording(conn, *killed, now));

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit stale recovery: {}", committed.error().message);
  return *count;
}

} // namespace

Status recover_unfinished_meetings(database::DbPool& pool, double now) {
  {
    // The inner scope releases the writer before the next step locks it again.
    auto writer = pool.lock_writer();
    if (!writer) return fail("Failed to begin stale recovery: {}", writer.error().message);
    VORMA_ASSIGN_OR_RETURN(const std::int64_t ended, end_unfinished(writer->connection(), now));
    if (ended != 0)
      log::warn(kTarget, "Recovered {} meeting(s) left in non-terminal state from previous session",
                ended);
  }

  // Meetings still 'starting' are deleted rather than ended. This happens after the first
  // transaction has committed, so a failure here does not undo the recovery above.
  std::int64_t reaped = 0;
  {
    auto writer = pool.lock_writer();
    if (!writer)
      return fail("Failed to reap orphaned starting meetings: {}", writer.error().message);
    auto stmt = (*writer)->prepare("DELETE FROM meeting WHERE state = 'starting'");
    if (!stmt) return fail("Failed to reap orphaned starting meetings: {}", stmt.error().message);
    auto deleted = stmt->run();
    if (!deleted)
      return fail("Failed to reap orphaned starting meetings: {}", deleted.error().message);
    reaped = *deleted;
  }
  if (reaped != 0)
    log::info(kTarget, "Reaped {} orphaned 'starting' meeting(s) from a previous session", reaped);
  return {};
}

// Gives the meeting id from the newest killed-recording note, or nullopt when there is none. The
// note itself stays until forget_killed_recording removes it.
Result<std::optional<std::string>> killed_recording(database::DbPool& pool) {
  auto reader = pool.checkout_reader();
  if (!reader)
    return fail("Failed to read the recording left by a kill: {}", reader.error().message);
  // The meeting id is whatever follows the prefix in the key; substr counts from 1, so after a
  // prefix of 5 characters it starts at character 6. The value is compared as a number because as
  // text 999 would sort above 1000.
  auto id = database::query_value<std::string>(
      reader->connection(),
      "SELECT substr(k, length(?1) + 1) FROM sync_state WHERE substr(k, 1, length(?1)) = ?1 "
      "ORDER BY CAST(v AS REAL) DESC, k DESC LIMIT 1",
      std::string(kKilledRecordingPrefix));
  if (!id) return fail("Failed to read the recording left by a kill: {}", id.error().message);
  return std::move(*id);
}

Status forget_killed_recording(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer)
    return fail("Failed to forget the recording left by a kill: {}", writer.error().message);
  // Deletes every note under the prefix, not just the newest, so that an older one cannot surface
  // at the next read. Finding none is still a success.
  if (auto gone = database::run_statement(
          writer->connection(), "DELETE FROM sync_state WHERE substr(k, 1, length(?1)) = ?1",
          std::string(kKilledRecordingPrefix));
      !gone)
    return fail("Failed to forget the recording left by a kill: {}", gone.error().message);
  return {};
}

// Moves an ended meeting's end later but not earlier. With a start of 1000 and 90 seconds of
// audio, an end of 1060 becomes 1090, while an end of 1100 stays and the answer is false. A
// missing or unended meeting also answers false without an error.
Result<bool> end_at_audio_length(database::DbPool& pool, std::string_view meeting_id,
                                 double audio_seconds) {
  const auto failed = [meeting_id](const Error& e) {
    return fail("Failed to end {} at its audio's length: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto changed =
      database::run_statement(writer->connection(),
                              "UPDATE meeting SET endedAt = startedAt + ?2 "
                              "WHERE id = ?1 AND state = 'ended' AND startedAt IS NOT NULL "
                              "AND (endedAt IS NULL OR endedAt < startedAt + ?2)",
                              std::string(meeting_id), audio_seconds);
  if (!changed) return failed(changed.error());
  if (*changed != 0)
    log::info(kTarget, "Meeting {} ends at its rescued audio's length ({:.1f}s)", meeting_id,
              audio_seconds);
  return *changed != 0;
}

// Answers the meeting that may be resumed, or nullopt. The writer stays locked from the query to
// the UPDATE, so the decision and the change rest on the same rows. The chosen meeting keeps its
// 'restarting' state for the caller.
Result<std::optional<std::string>> finalize_expired_restart(database::DbPool& pool, double now) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to query restarting meetings: {}", writer.error().message);
  // Newest first; a row without an end comes after every row with one.
  std::vector<std::pair<std::string, double>> restarting; // id, age
  {
    const auto failed = [](const Error& e) {
      return fail("Failed to query restarting meetings: {}", e.message);
    };
    auto stmt = (*writer)->prepare("SELECT id, endedAt FROM meeting WHERE state = 'restarting' "
                                   "ORDER BY endedAt DESC, rowid DESC");
    if (!stmt) return failed(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return failed(row.error());
      if (!*row) break;
      auto found = stmt->get<std::string>(0);
      if (!found) return failed(found.error());
      auto ended_at = stmt->get<std::optional<double>>(1);
      if (!ended_at) return failed(ended_at.error());
      // With now at 1000, an end of 990 gives an age of 10. A row without an end gets the largest
      // possible age, so it cannot fall inside the window.
      restarting.emplace_back(std::move(*found),
                              *ended_at ? now - **ended_at : std::numeric_limits<double>::max());
    }
  }
  if (restarting.empty()) return std::optional<std::string>();

  std::optional<std::string> resumed;
  const auto& [newest, age] = restarting.front();
  // The comparison is strict, so an age exactly equal to the window has expired. An end later than
  // now gives a negative age and counts as recent.
  if (age < kRestartWindowSeconds) {
    log::info(kTarget, "Found restarting meeting {} ({:.1f}s ago, within {}s threshold)", newest,
              age, kRestartWindowSeconds);
    resumed = newest;
  } else {
    log::info(kTarget,
              "Restarting meeting {} expired ({:.1f}s ago, threshold {}s) \u2014 finalizing",
              newest, age, kRestartWindowSeconds);
  }
  // Only the latest relaunch can resume its meeting: one an earlier relaunch
  // left (its resume never went live) ends too, or it would look live for good.
  for (std::size_t i = 1; i < restarting.size(); ++i)
    log::info(kTarget, "Restarting meeting {} was left by an earlier relaunch \u2014 finalizing",
              restarting[i].first);
  // The id of the meeting to resume is excluded, so that row stays 'restarting' while the others
  // end. Their endedAt is not touched and keeps the time already recorded.
  auto ended = database::run_statement(
      writer->connection(),
      "UPDATE meeting SET state = 'ended' WHERE state = 'restarting' AND id <> ?1",
      resumed.value_or(std::string()));
  if (!ended)
    return fail("Failed to finalize expired restarting meeting: {}", ended.error().message);
  return resumed;
}

// True means this call ended the meeting. False means it does not exist or has already left
// 'restarting', which is not treated as an error.
Result<bool> end_restarting_meeting(database::DbPool& pool, std::string_view meeting_id) {
  const auto failed = [meeting_id](const Error& e) {
    return fail("Failed to end restarting meeting {}: {}", meeting_id, e.message);
  };
  auto writer = pool.lock_writer();
  if (!writer) return failed(writer.error());
  auto changed = database::run_statement(
      writer->connection(),
      "UPDATE meeting SET state = 'ended' WHERE id = ?1 AND state = 'restarting'",
      std::string(meeting_id));
  if (!changed) return failed(changed.error());
  return *changed != 0;
}

} // namespace vorma::app::meetings
