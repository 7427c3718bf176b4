#include "app/insights/maintenance.h"

#include <array>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/database/sql_now.h"
#include "app/insights/dictation_insight.h"
#include "vorma-core/log.h"

namespace vorma::app::insights {

const std::string_view kCountingCondition =
    "m.state = 'ended' AND m.contentKind = 'meeting' AND m.endedAt IS NOT NULL AND EXISTS "
    "(SELECT 1 FROM segment s WHERE s.meetingId = m.id AND s.redacted = 0)";

const std::string_view kOldestMarkFirst = "SELECT meetingId FROM insight_dirty ORDER BY markedAt";

const std::string_view kNewestMeetingFirst =
    "SELECT d.meetingId FROM insight_dirty d LEFT JOIN meeting m ON m.id = d.meetingId ORDER BY "
    "m.startedAt DESC NULLS LAST, d.markedAt";

namespace {

constexpr std::string_view kTarget = "vorma_app::database";

// Lets other writers (a live recording, edits) in between two meetings.
constexpr auto kPauseBetweenMeetings = std::chrono::milliseconds(5);

std::string queue_sql(bool only_missing) {
  const std::string_view extra =
      only_missing ? "AND NOT EXISTS (SELECT 1 FROM insight_meeting i WHERE i.meetingId = m.id)"
                   : "AND NOT EXISTS (SELECT 1 FROM insight_meeting i WHERE i.meetingId = m.id "
                     "AND i.frozen = 1)";
  return fmt::format("INSERT INTO insight_dirty (meetingId, markedAt)\n"
                     "             SELECT m.id, {} FROM meeting m\n"
                     "             WHERE {} {}\n"
                     "             ON CONFLICT(meetingId) DO UPDATE SET markedAt = "
                     "excluded.markedAt",
                     database::kSqlNowSeconds, kCountingCondition, extra);
}

// The stored version: an optional sign and decimal digits that fit 64 bits;
// anything else is no version.
std::optional<std::int64_t> parse_version(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes '-' but not '+'.
  const std::string_view number = text.front() == '+' ? text.substr(1) : text;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

Result<std::optional<std::string>> read_version(database::Connection& conn) {
  auto value = database::query_value<std::string>(
      conn, "SELECT value FROM insight_state WHERE key = 'version'");
  if (!value) return fail("Failed to read insights version: {}", value.error().message);
  return value;
}

struct DictationFacts {
  double created_at = 0;
  std::optional<std::string> target_app;
  std::int64_t word_count = 0;
  std::int64_t duration_ms = 0;
};

Result<std::vector<DictationFacts>> read_dictations(database::Connection& conn) {
  auto stmt = conn.prepare("SELECT createdAt, targetApp, wordCount, durationMs FROM dictation");
  if (!stmt) return fail("Failed to prepare dictation scan: {}", stmt.error().message);
  auto read_failed = [](const Error& error) {
    return fail("Failed to read dictations for insights: {}", error.message);
  };
  std::vector<DictationFacts> dictations;
  for (;;) {
    auto more = stmt->step();
    if (!more) return read_failed(more.error());
    if (!*more) return dictations;
    auto created = stmt->get<double>(0);
    if (!created) return read_failed(created.error());
    auto app = stmt->get<std::optional<std::string>>(1);
    if (!app) return read_failed(app.error());
    auto words = stmt->get<std::int64_t>(2);
    if (!words) return read_failed(words.error());
    auto duration = stmt->get<std::int64_t>(3);
    if (!duration) return read_failed(duration.error());
    dictations.push_back({*created, std::move(*app), *words, *duration});
  }
}

Result<std::vector<std::string>> read_dirty_ids(database::DbPool& pool, std::string_view id_query) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to prepare dirty scan: {}", writer.error().message);
  auto stmt = (*writer)->prepare_cached(id_query);
  if (!stmt) return fail("Failed to prepare dirty scan: {}", stmt.error().message);
  std::vector<std::string> ids;
  for (;;) {
    auto more = stmt->step();
    if (!more) return fail("Failed to read dirty meetings: {}", more.error().message);
    if (!*more) return ids;
    auto id = stmt->get<std::string>(0);
    if (!id) return fail("Failed to read dirty meetings: {}", id.error().message);
    ids.push_back(std::move(*id));
  }
}

// One meeting's refresh in its own transaction; gives whether its rows were
// written or removed. Any error leaves the mark and the old rows in place.
Result<bool> refresh_one(database::DbPool& pool, const std::string& id,
                         const ConferencingLabel& label) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin insights refresh: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin insights refresh: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  auto commit = [&](bool changed) -> Result<bool> {
    if (auto committed = database::commit_transaction(*tx); !committed)
      return fail("Failed to commit insights refresh for {}: {}", id, committed.error().message);
    return changed;
  };

  auto cleared =
      database::run_statement(conn, "DELETE FROM insight_dirty WHERE meetingId = ?1", id);
  if (!cleared) return fail("Failed to clear dirty mark for {}: {}", id, cleared.error().message);
  // Another refresh took the mark in the meantime and did the work.
  if (*cleared == 0) return commit(false);

  auto frozen = database::query_value<bool>(
      conn, "SELECT frozen FROM insight_meeting WHERE meetingId = ?1", id);
  if (!frozen) return fail("Failed to read frozen flag for {}: {}", id, frozen.error().message);
  if (frozen->value_or(false)) return commit(false);

  auto counts = database::query_value<bool>(
      conn,
      fmt::format("SELECT EXISTS (SELECT 1 FROM meeting m WHERE m.id = ?1 AND {})",
                  kCountingCondition),
      id);
  if (!counts)
    return fail("Failed to check whether {} counts for insights: {}", id, counts.error().message);

  if (counts->value_or(false)) {
    VORMA_ASSIGN_OR_RETURN(auto inputs, meeting_insight_rollup(conn, id, label));
    if (inputs)
      if (auto rollup = compute_insights(inputs->meeting, inputs->segments)) {
        VORMA_TRY(write_insight_rollup(conn, id, *rollup, /*frozen=*/false));
        return commit(true);
      }
  }
  VORMA_ASSIGN_OR_RETURN(auto removed, delete_insight_rollup(conn, id));
  return commit(removed > 0);
}

} // namespace

Status queue_insight_meetings(database::Connection& conn, bool only_missing) {
  if (auto queued = conn.execute(queue_sql(only_missing)); !queued)
    return fail("Failed to queue meetings for insights: {}", queued.error().message);
  return {};
}

Status write_insights_version(database::Connection& conn) {
  auto written =
      database::run_statement(conn,
                              "INSERT INTO insight_state (key, value) VALUES ('version', ?1)\n"
                              "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                              std::to_string(kInsightsVersion));
  if (!written) return fail("Failed to write insights version: {}", written.error().message);
  return {};
}

Status prepare_insights(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin insights preparation: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin insights preparation: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  VORMA_ASSIGN_OR_RETURN(auto stored, read_version(conn));
  const std::optional<std::int64_t> version =
      stored ? parse_version(*stored) : std::optional<std::int64_t>();
  if (!version) {
    // No version (or an unreadable one): the buckets may predate the
    // dictations, so they are counted afresh.
    VORMA_TRY(rebuild_dictation_buckets(conn));
  } else if (*version < kInsightsVersion) {
    VORMA_TRY(queue_insight_meetings(conn, /*only_missing=*/false));
  }
  VORMA_TRY(write_insights_version(conn));
  VORMA_TRY(queue_insight_meetings(conn, /*only_missing=*/true));

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insights preparation: {}", committed.error().message);
  return {};
}

Result<std::int64_t> refresh_dirty_insights(database::DbPool& pool, std::string_view id_query,
                                            std::optional<std::int64_t> limit,
                                            const ConferencingLabel& label) {
  VORMA_ASSIGN_OR_RETURN(const auto ids, read_dirty_ids(pool, id_query));
  std::int64_t changed = 0;
  std::int64_t done = 0;
  for (const std::string& id : ids) {
    if (limit && done >= *limit) break;
    if (done > 0) std::this_thread::sleep_for(kPauseBetweenMeetings);
    auto refreshed = refresh_one(pool, id, label);
    if (!refreshed)
      log::warn(kTarget, "Insights refresh skipped: {}", refreshed.error().message);
    else if (*refreshed)
      ++changed;
    ++done;
  }
  return changed;
}

Status rebuild_dictation_buckets(database::Connection& conn) {
  if (auto cleared = conn.execute("DELETE FROM insight_dictation_bucket"); !cleared)
    return fail("Failed to clear dictation insights: {}", cleared.error().message);
  // Read in full first: the upserts below run on the same connection.
  VORMA_ASSIGN_OR_RETURN(const auto dictations, read_dictations(conn));
  for (const DictationFacts& d : dictations)
    VORMA_TRY(
        record_dictation_insight(conn, d.created_at, d.target_app, d.word_count, d.duration_ms));
  return {};
}

Status reset_insights(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  if (!writer) return fail("Failed to begin insights reset: {}", writer.error().message);
  auto tx = (*writer)->begin();
  if (!tx) return fail("Failed to begin insights reset: {}", tx.error().message);
  database::Connection& conn = tx->connection();

  constexpr std::array<std::string_view, 4> kTables{"insight_meeting_speaker", "insight_meeting",
                                                    "insight_dirty", "insight_state"};
  for (std::string_view table : kTables)
    if (auto cleared = conn.execute(fmt::format("DELETE FROM {}", table)); !cleared)
      return fail("Failed to clear {}: {}", table, cleared.error().message);
  VORMA_TRY(rebuild_dictation_buckets(conn));
  VORMA_TRY(queue_insight_meetings(conn, /*only_missing=*/true));
  VORMA_TRY(write_insights_version(conn));

  if (auto committed = database::commit_transaction(*tx); !committed)
    return fail("Failed to commit insights reset: {}", committed.error().message);
  return {};
}

} // namespace vorma::app::insights
