#include "app/sync/apply/parked_rows.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/database/connection.h"
#include "app/sync/apply/field_merge.h"
#include "app/sync/store/sync_db_error.h"
#include "vorma-core/log.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/row_checks.h"

namespace vorma::app::sync {
namespace {

constexpr std::string_view kTarget = "vorma_app::sync::apply::pending";

double seconds(std::uint64_t now_ms) { return static_cast<double>(now_ms) / 1000.0; }

struct ParkedRow {
  std::int64_t id = 0;
  std::string row_json;
};

ApplyStep<std::vector<ParkedRow>> read_parked_rows(database::Connection& conn) {
  auto stmt = conn.prepare_cached("SELECT id, row_json FROM sync_pending_row ORDER BY id");
  if (!stmt) return sync_db_failure("parked rows", stmt.error());
  stmt->reset();
  std::vector<ParkedRow> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return sync_db_failure("parked rows", more.error());
    if (!*more) break;
    // Read as bytes of any class: a damaged row must not stop the replay.
    rows.push_back({stmt->column_int64(0), std::string(stmt->column_text(1))});
  }
  stmt->reset();
  return rows;
}

ApplyStep<void> remove_parked_row(database::Connection& conn, std::int64_t id) {
  auto removed = database::run_statement(conn, "DELETE FROM sync_pending_row WHERE id = ?1", id);
  if (!removed) return sync_db_failure("parked rows", removed.error());
  return {};
}

ApplyStep<void> savepoint(database::Connection& conn, std::string_view sql) {
  if (auto done = conn.execute(sql); !done)
    return sync_db_failure("parked savepoint", done.error());
  return {};
}

// A parked row read and checked once, to be tried pass after pass.
struct WaitingRow {
  std::int64_t id = 0;
  vorma::sync::RowChange row;
  const vorma::sync::SyncTable* table = nullptr;
};

// The parked row ready to be tried, or none when it was removed as
// unreadable, of an unknown table or invalid.
ApplyStep<std::optional<WaitingRow>> read_waiting_row(database::Connection& conn,
                                                      const ParkedRow& parked) {
  auto row = vorma::sync::read_row_change(parked.row_json);
  if (!row) {
    vorma::log::warn(kTarget, "sync: parked_unreadable");
    VORMA_TRY(remove_parked_row(conn, parked.id));
    return std::nullopt;
  }
  const auto* table = vorma::sync::find_sync_table(row->tbl);
  if (!table) {
    VORMA_TRY(remove_parked_row(conn, parked.id));
    return std::nullopt;
  }
  if (auto refused = vorma::sync::check_row_change(*row)) {
    vorma::log::warn(kTarget, "sync: parked_invalid tbl={} err={}", row->tbl, *refused);
    VORMA_TRY(remove_parked_row(conn, parked.id));
    return std::nullopt;
  }
  return WaitingRow{parked.id, std::move(*row), table};
}

enum class Replayed { Removed, Kept };

ApplyStep<Replayed> replay_one(RowApplyContext& context, WaitingRow& waiting) {
  auto& conn = context.conn;
  VORMA_TRY(savepoint(conn, "SAVEPOINT sync_parked"));
  auto applied = apply_row_change(context, *waiting.table, waiting.row);
  if (!applied) {
    VORMA_TRY(savepoint(conn, "ROLLBACK TO sync_parked; RELEASE sync_parked"));
    vorma::log::warn(kTarget, "sync: parked_failed tbl={} err={}", waiting.row.tbl,
                     applied.error());
    VORMA_TRY(remove_parked_row(conn, waiting.id));
    return Replayed::Removed;
  }
  VORMA_TRY(savepoint(conn, "RELEASE sync_parked"));
  if (*applied) return Replayed::Kept; // its parent is still missing
  VORMA_TRY(remove_parked_row(conn, waiting.id));
  return Replayed::Removed;
}

} // namespace

ApplyStep<void> park_row(RowApplyContext& context, const vorma::sync::RowChange& row) {
  auto& conn = context.conn;
  const std::string sender = vorma::sync::to_string(context.sender);
  if (auto parked = database::run_statement(
          conn,
          "INSERT INTO sync_pending_row (sender, tbl, pk, row_json, parked_at)\n"
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          sender, row.tbl, row.pk, vorma::sync::write_row_change(row), seconds(context.now_ms));
      !parked)
    return sync_db_failure("parked rows", parked.error());

  // The sender's count is read once per application and kept up to date
  // here: counting afresh for every parked row made parking a sender's rows
  // quadratic in their number.
  auto known = context.parked_per_sender.find(sender);
  if (known == context.parked_per_sender.end()) {
    auto count = database::query_value<std::int64_t>(
        conn, "SELECT count(*) FROM sync_pending_row WHERE sender = ?1", sender);
    if (!count) return sync_db_failure("parked rows", count.error());
    known = context.parked_per_sender.emplace(sender, count->value_or(0)).first;
  } else {
    ++known->second;
  }
  const std::int64_t excess = known->second - kMaxParkedRowsPerSender;
  if (excess <= 0) return {};
  auto dropped = database::run_statement(
      conn,
      "DELETE FROM sync_pending_row WHERE id IN\n"
      "  (SELECT id FROM sync_pending_row WHERE sender = ?1 ORDER BY id LIMIT ?2)",
      sender, excess);
  if (!dropped) return sync_db_failure("parked rows", dropped.error());
  known->second -= *dropped;
  if (*dropped == 0) return {};
  vorma::log::warn(kTarget, "sync: parked_capped n={}", *dropped);
  return count_partial_rows(conn, context.now_ms, *dropped);
}

ApplyStep<void> replay_parked_rows(RowApplyContext& context) {
  auto& conn = context.conn;
  auto expired = database::run_statement(conn, "DELETE FROM sync_pending_row WHERE parked_at < ?1",
                                         seconds(context.now_ms) - kParkedRowLifetimeSeconds);
  if (!expired) return sync_db_failure("parked rows", expired.error());
  if (*expired > 0) vorma::log::info(kTarget, "sync: parked_dropped n={}", *expired);

  // Every pass that goes on removed a row, and a kept row is never rewritten,
  // so the passes end. The parked rows are read and decoded once: a later
  // pass tries, in the same order, the rows the one before kept, which are
  // all the parked rows there still are (a replay parks none).
  VORMA_ASSIGN_OR_RETURN(const auto parked, read_parked_rows(conn));
  std::vector<WaitingRow> waiting;
  waiting.reserve(parked.size());
  bool removed = false;
  for (const auto& row : parked) {
    VORMA_ASSIGN_OR_RETURN(auto ready, read_waiting_row(conn, row));
    if (!ready) {
      removed = true;
      continue;
    }
    VORMA_ASSIGN_OR_RETURN(const auto outcome, replay_one(context, *ready));
    if (outcome == Replayed::Removed)
      removed = true;
    else
      waiting.push_back(std::move(*ready));
  }
  while (removed) {
    removed = false;
    std::vector<WaitingRow> kept;
    for (auto& row : waiting) {
      VORMA_ASSIGN_OR_RETURN(const auto outcome, replay_one(context, row));
      if (outcome == Replayed::Removed)
        removed = true;
      else
        kept.push_back(std::move(row));
    }
    waiting = std::move(kept);
  }
  context.parked_per_sender.clear();
  return {};
}

ApplyStep<void> count_partial_rows(database::Connection& conn, std::uint64_t now_ms,
                                   std::int64_t n) {
  auto counted = database::run_statement(
      conn,
      "INSERT INTO sync_state (k, v) VALUES (?1, ?3), (?1 || ':at', ?2)\n"
      "ON CONFLICT(k) DO UPDATE SET v = CASE WHEN k = ?1 THEN CAST(v AS INTEGER) + ?3\n"
      "  ELSE excluded.v END",
      "problem:partial", fmt::format("{}", seconds(now_ms)), fmt::format("{}", n));
  if (!counted) return sync_db_failure("count partial rows", counted.error());
  return {};
}

} // namespace vorma::app::sync
