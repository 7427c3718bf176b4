// Gathering a whole library for the group's other desktop: 1,000 ended
// meetings with 500,000 lines (word timings and a 1024-byte embedding each),
// a summary, a note, an action point and a tag per meeting. Phases, each
// timed on its own: marking the finished meetings, gathering every mark into
// change-set messages (limits lifted so one call does it all, beside the
// ticks the default pacing needs), an unchanged re-gather, one edited line, and snapshots of
// every meeting for a peer that is owed them (the outbox emptied after each
// pass as the uploader would), and the gathering of one edited line. Reports
// seconds and MB of queued payload.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/queue/change_marks.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "bench/bench_library.h"
#include "bench/sync_library.h"

namespace {

using namespace vorma::app;
using Clock = std::chrono::steady_clock;

int meeting_count() { return vorma::bench::sync_bench_size("VORMA_BENCH_GATHER_MEETINGS"); }
constexpr std::uint64_t kNowS = 1'800'000'000;
constexpr std::uint64_t kNowMs = kNowS * 1000;

using vorma::bench::seconds_since;

void fill(database::DbPool& pool) {
  vorma::bench::fill_grouped_library(pool, meeting_count(), static_cast<double>(kNowS));
}

struct Outbox {
  std::uint64_t messages = 0;
  std::uint64_t bytes = 0;
};

Outbox outbox_size(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  auto count =
      database::query_value<std::int64_t>(writer->connection(), "SELECT count(*) FROM sync_outbox");
  auto bytes = database::query_value<std::int64_t>(
      writer->connection(), "SELECT COALESCE(SUM(length(payload)), 0) FROM sync_outbox");
  vorma::bench::check_result(count, "count outbox");
  vorma::bench::check_result(bytes, "outbox bytes");
  return {static_cast<std::uint64_t>(count->value_or(0)),
          static_cast<std::uint64_t>(bytes->value_or(0))};
}

std::int64_t count_of(database::DbPool& pool, std::string_view sql) {
  auto writer = pool.lock_writer();
  auto count = database::query_value<std::int64_t>(writer->connection(), sql);
  vorma::bench::check_result(count, "count");
  return count->value_or(0);
}

void run(database::DbPool& pool, std::string_view sql) {
  auto writer = pool.lock_writer();
  vorma::bench::check(writer->connection().execute(sql), "statement");
}

double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

void BM_GatherLibrary(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-gather-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    const std::filesystem::path dir = pattern;
    auto opened = database::open_library_database(dir);
    if (!opened) std::abort();
    auto pool = *opened;
    auto start = Clock::now();
    fill(*pool);
    std::fprintf(stderr, "library: %d meetings, %d lines, built in %.1f s\n", meeting_count(),
                 meeting_count() * vorma::bench::kSyncLinesPerMeeting, seconds_since(start));
    state.ResumeTiming();

    sync::SyncEngine engine;
    engine.db = pool;
    engine.device_id = vorma::sync::testing::desktop_a().id;
    engine.clock.node = engine.device_id;

    start = Clock::now();
    {
      auto writer = pool->lock_writer();
      auto tx = writer->connection().begin();
      auto marked = sync::queue_finished_meetings(writer->connection(), kNowMs, engine.device_id);
      if (!marked) std::abort();
      vorma::bench::check(database::commit_transaction(*tx), "commit marks");
    }
    const double marking = seconds_since(start);

    // Lifted limits: one call gathers the whole library.
    engine.limits.tick_budget = std::chrono::hours(1);
    engine.limits.passes_per_tick = 1'000'000;
    start = Clock::now();
    auto gathered = sync::gather_changes(engine, engine.clock, kNowMs);
    if (!gathered) {
      std::fprintf(stderr, "gather failed: %s\n", gathered.error().c_str());
      std::abort();
    }
    const double gathering = seconds_since(start);
    const Outbox sent = outbox_size(*pool);

    start = Clock::now();
    run(*pool, "INSERT INTO sync_dirty (kind, id) SELECT 'meeting', id FROM meeting");
    auto again = sync::gather_changes(engine, engine.clock, kNowMs + 1000);
    if (!again) std::abort();
    const double regathering = seconds_since(start);
    const Outbox after = outbox_size(*pool);

    // One line edited by plain SQL: its meeting is marked and gathered alone.
    run(*pool, fmt::format("UPDATE segment SET text = 'the budget is approved' WHERE id = '{}-7'",
                           vorma::bench::fixture_id(1, 0)));
    start = Clock::now();
    auto edited = sync::gather_changes(engine, engine.clock, kNowMs + 2000);
    if (!edited) std::abort();
    const double edit_gathering = seconds_since(start);
    const Outbox after_edit = outbox_size(*pool);

    // Snapshots of everything for C, the outbox emptied after each pass.
    run(*pool, "DELETE FROM sync_outbox");
    run(*pool, fmt::format("INSERT INTO sync_owed (peer, meetingId) SELECT '{}', id FROM meeting",
                           vorma::sync::to_string(vorma::sync::testing::desktop_c().id)));
    engine.limits = sync::SyncLimits{};
    engine.limits.passes_per_tick = 1;
    std::uint64_t snapshot_bytes = 0, snapshot_messages = 0, snapshot_passes = 0;
    start = Clock::now();
    while (count_of(*pool, "SELECT count(*) FROM sync_owed") > 0 && snapshot_passes < 100000) {
      auto served = sync::snapshot_pass(engine, kNowMs);
      if (!served) std::abort();
      const Outbox queued = outbox_size(*pool);
      snapshot_bytes += queued.bytes;
      snapshot_messages += queued.messages;
      ++snapshot_passes;
      run(*pool, "DELETE FROM sync_outbox");
    }
    const double snapshotting = seconds_since(start);

    // A tick gathers for its 2 s budget (tested before each batch, so it
    // overruns by at most one batch) and at most 32 messages.
    const sync::SyncLimits pacing;
    const double budget_s = std::chrono::duration<double>(pacing.tick_budget).count();
    const auto gather_ticks = static_cast<unsigned long long>(
        std::max(std::ceil(gathering / budget_s),
                 std::ceil(static_cast<double>(sent.messages) / pacing.passes_per_tick)));
    std::fprintf(
        stderr,
        "mark: %.2f s\n"
        "gather: %.2f s, %llu messages, %.1f MB (%.1f MB/s); default pacing: about %llu "
        "ticks, %.0f s with 5 s between ticks\n"
        "re-gather unchanged: %.2f s, %llu new messages\n"
        "one edited line: %.3f s, %llu new messages\n"
        "snapshots: %.2f s, %llu passes, %llu messages, %.1f MB; default pacing: %llu "
        "ticks of one 16 MiB pass each, %.0f s with 5 s between ticks\n",
        marking, gathering, static_cast<unsigned long long>(sent.messages), mb(sent.bytes),
        mb(sent.bytes) / gathering, gather_ticks, gather_ticks * 5.0 + gathering, regathering,
        static_cast<unsigned long long>(after.messages - sent.messages), edit_gathering,
        static_cast<unsigned long long>(after_edit.messages - after.messages), snapshotting,
        static_cast<unsigned long long>(snapshot_passes),
        static_cast<unsigned long long>(snapshot_messages), mb(snapshot_bytes),
        static_cast<unsigned long long>(snapshot_passes), snapshot_passes * 5.0 + snapshotting);
    state.counters["gather_s"] = gathering;
    state.counters["gather_MB"] = mb(sent.bytes);
    state.counters["regather_s"] = regathering;
    state.counters["edit_gather_s"] = edit_gathering;
    state.counters["snapshot_s"] = snapshotting;
    state.counters["snapshot_MB"] = mb(snapshot_bytes);

    state.PauseTiming();
    pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_GatherLibrary)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
