#include "app/meetings/recovery.h"

#include <limits>
#include <vector>

#include "app/database/pool.h"
#include "app/meetings/meetings_lifecycle.h"
#include "vorma-core/log.h"

namespace vorma::app::meetings {

namespace {

constexpr std::string_view kTarget = "vorma_app::database::meetings_lifecycle";

struct StaleImport {
  std::string id;
  double recorded_start;
  double last_end;
};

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
  auto id = database::query_value<std::string>(
      conn, "SELECT id FROM meeting WHERE state = 'recording' "
            "AND (source IS NOT 'imported' OR contentKind IS NOT 'import') "
            "ORDER BY startedAt DESC, rowid DESC LIMIT 1");
  if (!id) return fail("Failed to finalize stale recordings: {}", id.error().message);
  return std::move(*id);
}

struct Ended {
  std::int64_t count = 0;
  std::optional<std::string> killed_recording;
};

// The transaction of steps that end every unfinished meeting.
Result<Ended> end_unfinished(database::Connection& conn, double now) {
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

  for (const auto& import : imports) {
    VORMA_TRY(finalize_meeting_times(conn, import.id, import.recorded_start,
                                     import.recorded_start + import.last_end, now));
  }

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit stale recovery: {}", committed.error().message);
  return Ended{*count, std::move(killed)};
}

} // namespace

Result<std::optional<std::string>> recover_unfinished_meetings(database::DbPool& pool, double now) {
  Ended ended;
  {
    auto writer = pool.lock_writer();
    if (!writer) return fail("Failed to begin stale recovery: {}", writer.error().message);
    VORMA_ASSIGN_OR_RETURN(ended, end_unfinished(writer->connection(), now));
    if (ended.count != 0)
      log::warn(kTarget, "Recovered {} meeting(s) left in non-terminal state from previous session",
                ended.count);
  }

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
  return std::move(ended.killed_recording);
}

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

Result<std::optional<std::string>> finalize_expired_restart(database::DbPool& pool, double now) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to query restarting meetings: {}", writer.error().message);
  std::string id;
  double age = std::numeric_limits<double>::max();
  {
    const auto failed = [](const Error& e) {
      return fail("Failed to query restarting meetings: {}", e.message);
    };
    auto stmt = (*writer)->prepare(
        "SELECT id, endedAt FROM meeting WHERE state = 'restarting' ORDER BY endedAt DESC LIMIT 1");
    if (!stmt) return failed(stmt.error());
    auto row = stmt->step();
    if (!row) return failed(row.error());
    if (!*row) return std::optional<std::string>();
    auto found = stmt->get<std::string>(0);
    if (!found) return failed(found.error());
    auto ended_at = stmt->get<std::optional<double>>(1);
    if (!ended_at) return failed(ended_at.error());
    id = std::move(*found);
    if (*ended_at) age = now - **ended_at;
  }

  if (age < kRestartWindowSeconds) {
    log::info(kTarget, "Found restarting meeting {} ({:.1f}s ago, within {}s threshold)", id, age,
              kRestartWindowSeconds);
    return std::optional<std::string>(std::move(id));
  }
  log::info(kTarget, "Restarting meeting {} expired ({:.1f}s ago, threshold {}s) \u2014 finalizing",
            id, age, kRestartWindowSeconds);
  const auto failed = [](const Error& e) {
    return fail("Failed to finalize expired restarting meeting: {}", e.message);
  };
  auto stmt = (*writer)->prepare("UPDATE meeting SET state = 'ended' WHERE id = ?1");
  if (!stmt) return failed(stmt.error());
  if (auto bound = stmt->bind_all(id); !bound) return failed(bound.error());
  if (auto ran = stmt->run(); !ran) return failed(ran.error());
  return std::optional<std::string>();
}

} // namespace vorma::app::meetings
