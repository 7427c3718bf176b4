// Two desktops exchanging a whole library through the local sync server, in
// one process: A and B each have their own data folder, library file and
// engine. A holds 1,000 ended meetings with 500,000 lines (word timings and a
// 1024-byte embedding each, a summary, a note, an action point and a tag per
// meeting) and 2,000 dictations, all offered before and owed to B, as after
// B's join. The exchange steps of a tick (gathering, snapshots, upload,
// collection, applying) run back to back, A's tick then B's, with the default
// limits, until B holds everything. Printed: time per step, MB moved, and
// beside it the ticks the pacing needs (16 MiB queued at most, 20 meetings a
// pass, 5 s between ticks) and the wall time they give. Then one changed line
// from the edit on A to B's apply: the processing beside the waits it meets.
//
// VORMA_BENCH_EXCHANGE_MEETINGS sets the meeting count (dictations: twice as
// many) for a quicker look.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include "app/database/pool.h"
#include "app/sync/engine/applier/applier.h"
#include "app/sync/engine/collect/collect_inbox.h"
#include "app/sync/engine/sync_engine.h"
#include "app/sync/engine/tick_report.h"
#include "app/sync/engine/upload/upload.h"
#include "app/sync/exchange/testing/pair_join.h"
#include "app/sync/gather/gather_changes.h"
#include "app/sync/mailbox/http_mailbox.h"
#include "app/sync/snapshot/snapshot_pass.h"
#include "bench/bench_library.h"
#include "bench/sync_library.h"
#include "tests/sync_server/local_sync_server.h"

namespace {

using namespace vorma::app;
namespace pair = vorma::app::sync::testing;
using Clock = std::chrono::steady_clock;

constexpr double kSecondsBetweenTicks = 5.0;

int meeting_count() { return vorma::bench::sync_bench_size("VORMA_BENCH_EXCHANGE_MEETINGS"); }

using vorma::bench::seconds_since;
// CPU time of the calling thread: the desktop's own work, without the waits
// for the server (which runs on threads of its own) or for the disk.
double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}
double mb(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::int64_t count_of(database::DbPool& pool, std::string_view sql) {
  auto writer = pool.lock_writer();
  auto count = database::query_value<std::int64_t>(writer->connection(), sql);
  vorma::bench::check_result(count, "count");
  return count->value_or(0);
}

// A's library: everything ended a month ago, offered before, owed to B.
void fill(database::DbPool& pool, std::uint64_t now_ms, const std::string& a_hex,
          const std::string& b_hex) {
  auto writer = pool.lock_writer();
  vorma::bench::check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  vorma::bench::check_result(tx, "begin");
  const double now_s = static_cast<double>(now_ms) / 1000.0;
  vorma::bench::add_synced_meetings(conn, meeting_count(), now_s);
  auto dictation = conn.prepare("INSERT INTO dictation (id, text, createdAt, durationMs, "
                                "wordCount) VALUES (?1, ?2, ?3, 4000, 8)");
  vorma::bench::check_result(dictation, "prepare dictation");
  for (int d = 0; d < 2 * meeting_count(); ++d) {
    vorma::bench::check(dictation->bind_all(vorma::bench::fixture_id(2, d),
                                            fmt::format("note {} remember to call the office", d),
                                            now_s - 86400.0 * 20 + d * 60.0),
                        "bind dictation");
    vorma::bench::check_result(dictation->run(), "dictation");
  }
  vorma::bench::check(
      conn.execute(fmt::format(
          "INSERT INTO sync_sent (meetingId, origin, at) SELECT id, '{2}', {0} FROM meeting;"
          "INSERT INTO sync_dictation_sent (dictationId, origin, at) "
          "SELECT id, '{2}', {0} FROM dictation;"
          "INSERT INTO sync_owed (peer, meetingId) SELECT '{1}', id FROM meeting;"
          "INSERT INTO sync_owed_dictation (peer, dictationId) SELECT '{1}', id FROM dictation;",
          now_s - 86400.0, b_hex, a_hex)),
      "owed rows");
  vorma::bench::check(database::commit_transaction(*tx), "commit");
}

struct Desk {
  std::filesystem::path dir;
  std::shared_ptr<database::DbPool> db;
  std::shared_ptr<sync::SyncEngine> engine;
};

Desk open_desk(const vorma::sync::testing::Member& who, const std::string& server) {
  Desk desk;
  std::string pattern = (std::filesystem::temp_directory_path() / "vorma-exchange-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  desk.dir = pattern;
  auto opened = database::open_library_database(desk.dir);
  if (!opened) std::abort();
  desk.db = *opened;
  auto identity = std::make_shared<sync::SyncIdentity>();
  identity->keys = who.identity.keys;
  identity->age_secret = who.identity.age_secret;
  auto engine = std::make_shared<sync::SyncEngine>();
  engine->db = desk.db;
  engine->identity = std::move(identity);
  engine->device_id = who.record.id;
  engine->clock.node = engine->device_id;
  engine->outgoing_dir = desk.dir / "sync" / "outgoing";
  engine->backups_dir = desk.dir / "sync" / "backups";
  engine->incoming_dir = sync::incoming_dir(desk.dir);
  std::filesystem::create_directories(engine->outgoing_dir);
  auto mailbox = sync::make_http_mailbox({.address = server, .tls_required = false},
                                         sync::HttpMailboxOptions{});
  if (!mailbox) std::abort();
  engine->mailbox = *mailbox;
  desk.engine = std::move(engine);
  return desk;
}

// The exchange steps in the tick's order, each timed into `spent` by name.
struct Phases {
  std::map<std::string, double> spent;
  std::map<std::string, double> cpu;
  std::vector<std::string> order;
  double total() const {
    double sum = 0;
    for (const auto& [name, seconds] : spent)
      sum += seconds;
    return sum;
  }
};

void timed_tick(Desk& desk, std::uint64_t now_ms, Phases& phases, const char* who,
                const std::function<void()>& after_snapshots = {}) {
  sync::SyncEngine& engine = *desk.engine;
  auto held = engine.lock();
  sync::TickReport report;
  auto step = [&](const char* name, auto&& run) {
    const std::string key = fmt::format("{} {}", who, name);
    if (!phases.spent.contains(key)) phases.order.push_back(key);
    const auto start = Clock::now();
    const double cpu_start = thread_cpu_seconds();
    auto done = run();
    phases.spent[key] += seconds_since(start);
    phases.cpu[key] += thread_cpu_seconds() - cpu_start;
    if (!done) report.problems.push_back(done.error());
  };
  step("gather", [&] { return sync::gather_changes(engine, engine.clock, now_ms); });
  step("snapshots", [&] { return sync::snapshot_pass(engine, now_ms); });
  if (after_snapshots) after_snapshots();
  step("upload", [&] { return sync::upload_next(engine, now_ms, report); });
  step("collect", [&] { return sync::collect_inbox(engine, now_ms, report); });
  step("apply", [&] { return sync::apply_pending_inbox(engine, engine.clock, now_ms, report); });
  for (const auto& problem : report.problems)
    std::fprintf(stderr, "%s: %s\n", who, problem.c_str());
}

std::uint64_t queued_bytes(Desk& desk) {
  return static_cast<std::uint64_t>(
      count_of(*desk.db, "SELECT COALESCE(SUM(length(payload)), 0) FROM sync_outbox"));
}

std::uint64_t posted_bytes(const vorma::sync_server::LocalSyncServer& server) {
  std::uint64_t bytes = 0;
  for (const auto& request : server.requests())
    if (request.method == "POST" || request.method == "PUT") bytes += request.body_size;
  return bytes;
}

void remove_desk(Desk& desk) {
  desk.engine.reset();
  desk.db.reset();
  std::error_code ignored;
  std::filesystem::remove_all(desk.dir, ignored);
}

void BM_ExchangeLibrary(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    vorma::sync_server::LocalSyncServer server;
    Desk a = open_desk(pair::desk_a(), server.base());
    Desk b = open_desk(pair::desk_b(), server.base());
    const auto roster = pair::pair_roster();
    if (auto on = pair::put_on_server(roster, *a.engine->mailbox, *b.engine->mailbox); !on) {
      std::fprintf(stderr, "join: %s\n", on.error().c_str());
      std::abort();
    }
    for (Desk* desk : {&a, &b}) {
      auto writer = desk->db->lock_writer();
      if (!writer || !pair::store_pair(writer->connection(), roster)) std::abort();
    }
    std::uint64_t now = sync::now_ms();
    auto start = Clock::now();
    fill(*a.db, now, vorma::sync::to_string(pair::desk_a().record.id),
         vorma::sync::to_string(pair::desk_b().record.id));
    const std::int64_t lines = count_of(*a.db, "SELECT count(*) FROM segment");
    const std::int64_t dictations = count_of(*a.db, "SELECT count(*) FROM dictation");
    std::fprintf(stderr, "A's library: %d meetings, %lld lines, %lld dictations, built in %.1f s\n",
                 meeting_count(), static_cast<long long>(lines), static_cast<long long>(dictations),
                 seconds_since(start));
    state.ResumeTiming();

    // Each round is one tick of A, then one of B, 5 s apart as the pacing has it.
    Phases phases;
    std::uint64_t rounds = 0, queued = 0;
    const std::uint64_t posted_before = posted_bytes(server);
    start = Clock::now();
    while (rounds < 100000) {
      const bool all_here = count_of(*b.db, "SELECT count(*) FROM segment") == lines &&
                            count_of(*b.db, "SELECT count(*) FROM dictation") == dictations &&
                            count_of(*a.db, "SELECT count(*) FROM sync_owed") == 0 &&
                            count_of(*a.db, "SELECT count(*) FROM sync_owed_dictation") == 0;
      if (all_here && count_of(*a.db, "SELECT count(*) FROM sync_outbox") == 0) break;
      ++rounds;
      now += 5000;
      // What A queues is measured before its upload empties the outbox.
      timed_tick(a, now, phases, "A", [&] { queued += queued_bytes(a); });
      timed_tick(b, now + 2500, phases, "B");
    }
    const double processing = seconds_since(start);
    const std::uint64_t posted = posted_bytes(server) - posted_before;

    std::fprintf(stderr,
                 "B holds all after %llu ticks of each desktop: %.1f s of processing "
                 "(goal: under 60 s)\n",
                 static_cast<unsigned long long>(rounds), processing);
    std::fprintf(stderr, "  %-12s %8s   %s\n", "step", "wall", "cpu of the desktop's thread");
    for (const auto& name : phases.order)
      std::fprintf(stderr, "  %-12s %8.2f s %8.2f s\n", name.c_str(), phases.spent[name],
                   phases.cpu[name]);
    std::fprintf(stderr,
                 "moved: %.1f MB queued as change sets, %.1f MB posted to the server\n"
                 "pacing (16 MiB queued, 20 meetings a pass, %.0f s between ticks): %llu ticks, "
                 "%.0f s of wall time (%.1f min)\n",
                 mb(queued), mb(posted), kSecondsBetweenTicks,
                 static_cast<unsigned long long>(rounds),
                 rounds * kSecondsBetweenTicks + processing,
                 (rounds * kSecondsBetweenTicks + processing) / 60.0);
    state.counters["processing_s"] = processing;
    state.counters["ticks"] = static_cast<double>(rounds);
    state.counters["moved_MB"] = mb(posted);

    // One changed line: edited on A, gathered and sent at A's next tick,
    // collected and applied at B's next tick.
    const std::string line = vorma::bench::fixture_id(1, 0) + "-7";
    {
      auto writer = a.db->lock_writer();
      vorma::bench::check(
          writer->connection().execute(fmt::format(
              "UPDATE segment SET text = 'the budget is approved' WHERE id = '{}'", line)),
          "edit");
    }
    Phases edit;
    now += 5000;
    start = Clock::now();
    timed_tick(a, now, edit, "A");
    const double a_side = seconds_since(start);
    start = Clock::now();
    timed_tick(b, now + 2500, edit, "B");
    const double b_side = seconds_since(start);
    const auto arrived = count_of(
        *b.db, fmt::format("SELECT count(*) FROM segment WHERE id = '{}' AND text = 'the budget "
                           "is approved'",
                           line));
    std::fprintf(stderr,
                 "one changed line: %s on B; processing %.3f s (A's tick %.3f s, B's tick %.3f s) "
                 "beside the waits: up to %.0f s for A's next tick, then up to %.0f s for B's "
                 "(worst case about %.0f s from edit to apply)\n",
                 arrived == 1 ? "applied" : "NOT applied", a_side + b_side, a_side, b_side,
                 kSecondsBetweenTicks, kSecondsBetweenTicks,
                 2 * kSecondsBetweenTicks + a_side + b_side);
    for (const auto& name : edit.order)
      std::fprintf(stderr, "  %-12s %8.3f s\n", name.c_str(), edit.spent[name]);
    state.counters["edit_s"] = a_side + b_side;

    state.PauseTiming();
    remove_desk(a);
    remove_desk(b);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ExchangeLibrary)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
