// Applying what a snapshot sends into an empty library: A's 1,000 ended
// meetings with 500,000 lines (word timings and a 1024-byte embedding each),
// a summary, a note, an action point and a tag per meeting, served to B in
// snapshot passes of the default limits. Each pass's messages are taken from
// A's outbox and applied on B as the applier does: read (the change set,
// its rows on several threads), then merged field by field in one
// transaction per message and committed. Reports seconds, rows/s and MB/s of reading and of
// applying; making the snapshots is the gathering benchmark's.
//
// Beside it, in the same run, the floor: the very rows each message carries,
// with a sync_row state each, written straight by plain prepared inserts into
// a third fresh library, with the applier's page cache and foreign keys
// checked as the apply checks them (statement by statement), the line
// indexes deferred as the applier defers them, one transaction per message.
// The apply's time over the floor's is printed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/line_characters.h"
#include "app/database/pool.h"
#include "app/sync/apply/apply_changeset.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "app/sync/store/stored_roster.h"
#include "app/sync/store/sync_rows.h"
#include "bench/bench_library.h"
#include "bench/sync_library.h"
#include "vorma-sync-core/exchange/catalogue.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/changeset_parts.h"
#include "vorma-sync-core/exchange/row_keys.h"
#include "vorma-sync-core/stream_io.h"
#include "vorma-sync-core/testing/roster_fixture.h"

namespace {

using namespace vorma::app;
using Clock = std::chrono::steady_clock;

int meeting_count() { return vorma::bench::sync_bench_size("VORMA_BENCH_APPLY_MEETINGS"); }
constexpr std::uint64_t kNowS = 1'800'000'000;
constexpr std::uint64_t kNowMs = kNowS * 1000;

using vorma::bench::seconds_since;

void fill(database::DbPool& pool) {
  vorma::bench::fill_grouped_library(pool, meeting_count(), static_cast<double>(kNowS));
}

// The payloads queued in `pool`'s outbox, which is emptied.
std::vector<std::string> take_outbox(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto& conn = writer->connection();
  auto stmt = conn.prepare("SELECT payload FROM sync_outbox ORDER BY id");
  vorma::bench::check_result(stmt, "read outbox");
  std::vector<std::string> payloads;
  for (;;) {
    auto more = stmt->step();
    vorma::bench::check_result(more, "step outbox");
    if (!*more) break;
    const auto blob = stmt->column_blob(0);
    auto body = vorma::sync::read_body_to_end(
        vorma::sync::ByteView(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
    if (!body) std::abort();
    payloads.emplace_back(reinterpret_cast<const char*>(body->payload.data()),
                          body->payload.size());
  }
  vorma::bench::check(conn.execute("DELETE FROM sync_outbox"), "empty outbox");
  return payloads;
}

std::shared_ptr<database::DbPool> open_library(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto opened = database::open_library_database(dir);
  if (!opened) std::abort();
  return *opened;
}

// Parents before children, links after both, dictations alone: the applier's order.
constexpr std::string_view kApplyOrder[] = {
    "tag",      "meeting",      "segment",     "summary",
    "note",     "action_point", "meeting_tag", "action_point_meeting",
    "dictation"};

// One row as the floor writes it: its insert, that statement's values and its
// stored sync state, all made before the timing starts.
struct StraightRow {
  std::string sql;
  std::vector<sync::RowValue> values;
  sync::EncodedSyncRow state;
  std::string_view table;
};

StraightRow straight_row(const vorma::sync::SyncTable& table, const vorma::sync::RowChange& row) {
  StraightRow out{.table = table.name};
  std::vector<std::string> columns, placeholders;
  auto add = [&](std::string_view column, sync::RowValue value) {
    columns.emplace_back(column);
    placeholders.push_back(fmt::format("?{}", placeholders.size() + 1));
    out.values.push_back(std::move(value));
  };
  auto keys = vorma::sync::key_columns(table, row.pk);
  if (!keys) std::abort();
  for (auto& [column, value] : *keys)
    if (!row.fields.contains(std::string(column))) add(column, std::move(value));
  sync::SyncRowState state;
  for (const auto& [column, field] : row.fields) {
    add(column, sync::json_to_sql(table, column, field.v));
    state.clocks[column] = field.hlc;
  }
  if (row.present) state.clocks[std::string(sync::kPresentClock)] = *row.present;
  for (const auto column : table.synced_columns) {
    const auto field = row.fields.find(std::string(column));
    state.hashes.push_back(
        sync::field_digest(field != row.fields.end() ? field->second.v : nlohmann::json()));
  }
  out.sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", table.name, fmt::join(columns, ", "),
                        fmt::join(placeholders, ", "));
  out.state = sync::encode_sync_row(row.pk, state);
  return out;
}

// A message's rows in the applier's order, each (table, key) once over the
// whole run: a tag every message names again is written by its first.
std::vector<StraightRow> straight_rows(const vorma::sync::Changeset& changeset,
                                       std::set<std::pair<std::string, std::string>>& written) {
  std::vector<StraightRow> rows;
  for (const auto name : kApplyOrder)
    for (const auto* list : {&changeset.refs, &changeset.rows})
      for (const auto& row : *list) {
        if (row.tbl != name || !written.emplace(row.tbl, row.pk).second) continue;
        const auto* table = vorma::sync::find_sync_table(row.tbl);
        if (!table) std::abort();
        rows.push_back(straight_row(*table, row));
      }
  return rows;
}

void run_bound(database::Statement& stmt, const std::vector<sync::RowValue>& values) {
  stmt.reset();
  for (std::size_t i = 0; i < values.size(); ++i)
    vorma::bench::check(
        std::visit([&](const auto& v) { return stmt.bind(static_cast<int>(i) + 1, v); }, values[i]),
        "bind floor");
  vorma::bench::check_result(stmt.run(), "floor insert");
}

// One message's rows in one transaction, new lines indexed after them in one pass.
void write_straight(database::Connection& conn, const std::vector<StraightRow>& rows) {
  auto tx = conn.begin();
  vorma::bench::check_result(tx, "begin floor");
  std::optional<std::int64_t> after;
  auto index_lines = [&] {
    if (!after) return;
    static const std::string kCharacters = database::index_line_characters_after_sql();
    for (std::string_view sql :
         {std::string_view("INSERT INTO segment_fts (rowid, text) SELECT rowid, text FROM "
                           "segment WHERE rowid > ?1 ORDER BY rowid"),
          std::string_view("INSERT INTO segment_stem_fts (rowid, text) SELECT rowid, text FROM "
                           "segment WHERE rowid > ?1 ORDER BY rowid"),
          std::string_view(kCharacters)})
      vorma::bench::check_result(database::run_statement(conn, sql, *after), "index floor");
    vorma::bench::check(conn.execute("DELETE FROM segment_search_deferral"), "release floor");
    after.reset();
  };
  for (const auto& row : rows) {
    if (row.table == "segment" && !after) {
      auto last =
          database::query_value<std::int64_t>(conn, "SELECT coalesce(max(rowid), 0) FROM segment");
      vorma::bench::check_result(last, "floor rowid");
      after = last->value_or(0);
      vorma::bench::check_result(
          database::run_statement(conn, "INSERT INTO segment_search_deferral (held) VALUES (1)"),
          "hold floor");
    } else if (row.table != "segment") {
      index_lines();
    }
    auto insert = conn.prepare_cached(row.sql);
    vorma::bench::check_result(insert, "prepare floor");
    run_bound(*insert, row.values);
    auto state = conn.prepare_cached(
        "INSERT INTO sync_row (tbl, pk, hashes, clocks) VALUES (?1, ?2, ?3, ?4)");
    vorma::bench::check_result(state, "prepare floor state");
    vorma::bench::check(
        state->bind_all(row.table, row.state.pk, row.state.hashes, row.state.clocks),
        "bind floor state");
    vorma::bench::check_result(state->run(), "floor state");
  }
  index_lines();
  vorma::bench::check(database::commit_transaction(*tx), "commit floor");
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_ApplySnapshots(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-apply-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir = pattern;
    auto a = open_library(dir / "a");
    auto b = open_library(dir / "b");
    auto straight_library = open_library(dir / "floor");
    auto start = Clock::now();
    fill(*a);
    {
      auto writer = b->lock_writer();
      vorma::bench::check_result(writer, "writer b");
      auto tx = writer->connection().begin();
      vorma::bench::check_result(tx, "begin b");
      const auto roster = vorma::sync::testing::group_of_three();
      if (!sync::init_roster(writer->connection(), roster.group_id, roster.records)) std::abort();
      vorma::bench::check(database::commit_transaction(*tx), "commit b");
    }
    // The applier gives a message's transaction a page cache of 64 MiB; B's
    // writer and the floor's keep it for the whole run.
    for (auto* library : {b.get(), straight_library.get()}) {
      auto writer = library->lock_writer();
      vorma::bench::check_result(writer, "writer");
      vorma::bench::check(writer->connection().execute("PRAGMA cache_size = -65536"), "page cache");
    }
    std::set<std::pair<std::string, std::string>> floor_written;
    std::fprintf(stderr, "library: %d meetings, %d lines, built in %.1f s\n", meeting_count(),
                 meeting_count() * vorma::bench::kSyncLinesPerMeeting, seconds_since(start));

    sync::SyncEngine engine;
    engine.db = a;
    engine.device_id = vorma::sync::testing::desktop_a().id;
    engine.clock.node = engine.device_id;
    {
      auto writer = a->lock_writer();
      auto tx = writer->connection().begin();
      if (!sync::queue_finished_meetings(writer->connection(), kNowMs, engine.device_id))
        std::abort();
      vorma::bench::check(writer->connection().execute(fmt::format(
                              "DELETE FROM sync_dirty; INSERT INTO sync_owed (peer, meetingId) "
                              "SELECT '{}', id FROM meeting",
                              vorma::sync::to_string(vorma::sync::testing::desktop_c().id))),
                          "owe b");
      vorma::bench::check(database::commit_transaction(*tx), "commit owed");
    }
    engine.limits.passes_per_tick = 1;
    state.ResumeTiming();

    vorma::sync::Hlc b_clock;
    b_clock.node = vorma::sync::testing::desktop_c().id;
    const sync::ChangesetContext context{.sender = engine.device_id, .now_ms = kNowMs};
    double reading = 0, applying = 0, straight = 0;
    std::uint64_t bytes = 0, rows = 0, messages = 0;
    for (int pass = 0; pass < 100000; ++pass) {
      state.PauseTiming();
      if (!sync::snapshot_pass(engine, kNowMs)) std::abort();
      auto payloads = take_outbox(*a);
      state.ResumeTiming();
      if (payloads.empty()) break;
      for (const auto& payload : payloads) {
        start = Clock::now();
        // As the applier reads a change set ahead: its rows on several threads.
        auto changeset = vorma::sync::read_changeset_in_parts(
            payload, [](std::size_t n, const auto& work) { sync::run_in_pieces(n, 512, work); });
        if (!changeset) std::abort();
        reading += seconds_since(start);

        // The floor's rows, and the count, before the apply takes the change set's values.
        state.PauseTiming();
        const auto rows_straight = straight_rows(*changeset, floor_written);
        rows += changeset->rows.size();
        state.ResumeTiming();
        start = Clock::now();
        auto writer = b->lock_writer();
        vorma::bench::check_result(writer, "writer b");
        auto tx = writer->connection().begin();
        vorma::bench::check_result(tx, "begin apply");
        auto outcome =
            sync::apply_changeset(writer->connection(), b_clock, std::move(*changeset), context);
        if (!std::holds_alternative<sync::ChangesetApplied>(outcome)) {
          if (auto* failed = std::get_if<sync::ChangesetFailed>(&outcome))
            std::fprintf(stderr, "apply failed: %s\n", failed->text.c_str());
          std::abort();
        }
        vorma::bench::check(database::commit_transaction(*tx), "commit apply");
        applying += seconds_since(start);

        start = Clock::now();
        {
          auto floor_writer = straight_library->lock_writer();
          vorma::bench::check_result(floor_writer, "writer floor");
          write_straight(floor_writer->connection(), rows_straight);
        }
        straight += seconds_since(start);
        bytes += payload.size();
        ++messages;
      }
    }
    for (auto* library : {b.get(), straight_library.get()}) {
      auto writer = library->lock_writer();
      auto lines =
          database::query_value<std::int64_t>(writer->connection(), "SELECT count(*) FROM segment");
      vorma::bench::check_result(lines, "count lines");
      if (lines->value_or(0) != meeting_count() * vorma::bench::kSyncLinesPerMeeting) {
        std::fprintf(stderr, "%s holds %lld lines\n", library == b.get() ? "B" : "the floor",
                     static_cast<long long>(lines->value_or(0)));
        std::abort();
      }
    }
    std::fprintf(stderr,
                 "read: %.2f s for %llu messages, %.1f MB (%.1f MB/s)\n"
                 "apply: %.2f s for %llu rows (%.0f rows/s), %.1f MB (%.1f MB/s)\n",
                 reading, static_cast<unsigned long long>(messages), mb(bytes), mb(bytes) / reading,
                 applying, static_cast<unsigned long long>(rows),
                 static_cast<double>(rows) / applying, mb(bytes), mb(bytes) / applying);
    std::fprintf(stderr,
                 "floor (the same rows written straight): %.2f s; apply / floor = %.2f "
                 "(goal: 1.5 or less)\n",
                 straight, applying / straight);
    state.counters["floor_s"] = straight;
    state.counters["apply_over_floor"] = applying / straight;
    state.counters["read_s"] = reading;
    state.counters["apply_s"] = applying;
    state.counters["MB"] = mb(bytes);
    state.counters["rows_per_s"] = static_cast<double>(rows) / applying;

    state.PauseTiming();
    a.reset();
    b.reset();
    straight_library.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ApplySnapshots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
