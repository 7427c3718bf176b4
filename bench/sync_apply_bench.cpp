// Applying what a snapshot sends into an empty library: A's 1,000 ended
// meetings with 500,000 lines (word timings and a 1024-byte embedding each),
// a summary, a note, an action point and a tag per meeting, served to B in
// snapshot passes of the default limits. Each pass's messages are taken from
// A's outbox and applied on B as the applier does: read (the change set,
// its rows on several threads), then merged field by field in one
// transaction per message and committed. Reports seconds, rows/s and MB/s of reading and of applying;
// making the snapshots is the gathering benchmark's.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/pool.h"
#include "app/sync/apply/apply_changeset.h"
#include "app/sync/apply/run_in_pieces.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "app/sync/store/stored_roster.h"
#include "bench/bench_library.h"
#include "bench/sync_library.h"
#include "vorma-sync-core/exchange/changeset.h"
#include "vorma-sync-core/exchange/changeset_parts.h"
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

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_ApplySnapshots(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-apply-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir = pattern;
    auto a = open_library(dir / "a");
    auto b = open_library(dir / "b");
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
      vorma::bench::check(
          writer->connection().execute(fmt::format(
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
    double reading = 0, applying = 0;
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

        start = Clock::now();
        auto writer = b->lock_writer();
        vorma::bench::check_result(writer, "writer b");
        auto tx = writer->connection().begin();
        vorma::bench::check_result(tx, "begin apply");
        auto outcome = sync::apply_changeset(writer->connection(), b_clock, *changeset, context);
        if (!std::holds_alternative<sync::ChangesetApplied>(outcome)) {
          if (auto* failed = std::get_if<sync::ChangesetFailed>(&outcome))
            std::fprintf(stderr, "apply failed: %s\n", failed->text.c_str());
          std::abort();
        }
        vorma::bench::check(database::commit_transaction(*tx), "commit apply");
        applying += seconds_since(start);
        bytes += payload.size();
        rows += changeset->rows.size();
        ++messages;
      }
    }
    {
      auto writer = b->lock_writer();
      auto lines = database::query_value<std::int64_t>(writer->connection(),
                                                       "SELECT count(*) FROM segment");
      vorma::bench::check_result(lines, "count lines");
      if (lines->value_or(0) != meeting_count() * vorma::bench::kSyncLinesPerMeeting) {
        std::fprintf(stderr, "B holds %lld lines\n", static_cast<long long>(lines->value_or(0)));
        std::abort();
      }
    }
    std::fprintf(stderr,
                 "read: %.2f s for %llu messages, %.1f MB (%.1f MB/s)\n"
                 "apply: %.2f s for %llu rows (%.0f rows/s), %.1f MB (%.1f MB/s)\n",
                 reading, static_cast<unsigned long long>(messages), mb(bytes),
                 mb(bytes) / reading, applying, static_cast<unsigned long long>(rows),
                 static_cast<double>(rows) / applying, mb(bytes), mb(bytes) / applying);
    state.counters["read_s"] = reading;
    state.counters["apply_s"] = applying;
    state.counters["MB"] = mb(bytes);
    state.counters["rows_per_s"] = static_cast<double>(rows) / applying;

    state.PauseTiming();
    a.reset();
    b.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ApplySnapshots)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
