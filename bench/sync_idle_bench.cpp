// What the library side of an idle sync tick costs on a synced library of
// 10 and of 10,000 ended meetings (five lines each, every one offered and
// gathered already): marking finished meetings and dictations, gathering
// with no marks, and a snapshot pass with nothing owed. The network steps
// (listing the mailbox, uploading) are left out. The time per tick should
// not grow with the library.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include "app/database/pool.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "bench/bench_library.h"
#include "bench/sync_library.h"

namespace {

using namespace vorma::app;

constexpr std::uint64_t kNowS = 1'800'000'000;
constexpr std::uint64_t kNowMs = kNowS * 1000;
constexpr int kLinesPerMeeting = 5;

void fill(database::DbPool& pool, int meetings) {
  auto writer = pool.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  vorma::bench::check_result(tx, "begin");
  const auto roster = vorma::sync::testing::group_of_three();
  if (!sync::init_roster(conn, roster.group_id, roster.records)) std::abort();
  auto meeting = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state) VALUES "
                              "(?1, 'Weekly', ?2, ?3, 'ended')");
  auto line = conn.prepare("INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                           "createdAt) VALUES (?1, ?2, 'mic', 'we agreed', ?3, ?4, ?5)");
  vorma::bench::check_result(meeting, "prepare meeting");
  vorma::bench::check_result(line, "prepare line");
  for (int m = 0; m < meetings; ++m) {
    const std::string id = vorma::bench::fixture_id(1, m);
    const double started = static_cast<double>(kNowS) - 86400.0 * 30 + m;
    vorma::bench::check(meeting->bind_all(id, started, started + 900), "bind meeting");
    vorma::bench::check_result(meeting->run(), "meeting");
    for (int l = 0; l < kLinesPerMeeting; ++l) {
      vorma::bench::check(
          line->bind_all(id + "-" + std::to_string(l), id, l * 2.0, l * 2.0 + 1, started + l),
          "bind line");
      vorma::bench::check_result(line->run(), "line");
    }
  }
  vorma::bench::check(database::commit_transaction(*tx), "commit");
}

void BM_IdleTick(benchmark::State& state) {
  const int meetings = static_cast<int>(state.range(0));
  std::string pattern = (std::filesystem::temp_directory_path() / "vorma-idle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const std::filesystem::path dir = pattern;
  {
    auto opened = database::open_library_database(dir);
    if (!opened) std::abort();
    auto pool = *opened;
    fill(*pool, meetings);

    sync::SyncEngine engine;
    engine.db = pool;
    engine.device_id = vorma::sync::testing::desktop_a().id;
    engine.clock.node = engine.device_id;
    engine.limits.tick_budget = std::chrono::hours(1);
    engine.limits.passes_per_tick = 1'000'000;
    // Everything offered and gathered once, the outbox emptied as an upload would.
    if (!sync::gather_changes(engine, engine.clock, kNowMs)) std::abort();
    {
      auto writer = pool->lock_writer();
      vorma::bench::check(writer->connection().execute("DELETE FROM sync_outbox"), "outbox");
    }
    engine.limits = sync::SyncLimits{};

    std::uint64_t now_ms = kNowMs;
    for (auto _ : state) {
      now_ms += 5000;
      if (!sync::gather_changes(engine, engine.clock, now_ms)) std::abort();
      if (!sync::snapshot_pass(engine, now_ms)) std::abort();
    }
    state.counters["meetings"] = meetings;
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

BENCHMARK(BM_IdleTick)->Arg(10)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
