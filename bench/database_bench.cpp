// The library database under load: the read behind the library list over a
// library of 5,000 meetings and 1,000,000 transcript lines, single-meeting
// reads, and one writer contending with eight readers for the pool.
//
// The fixture is built once per run in a temporary folder (about a minute)
// and removed at exit. With VORMA_BENCH_FIXTURE_DIR set it is built there
// once and reused by later runs.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/meetings/meeting.h"
#include "app/meetings/meeting_reads.h"
#include "bench/bench_library.h"

namespace {

using vorma::bench::check;
using vorma::bench::fixture_id;

using namespace vorma::app::database;
using namespace vorma::app::meetings;

constexpr int kMeetings = 5000;
constexpr int kSegments = 1'000'000;

struct Library {
  std::filesystem::path dir;
  bool keep = false;
  std::shared_ptr<DbPool> pool;
  std::vector<std::string> meeting_ids;

  ~Library() {
    pool.reset();
    std::error_code ignored;
    if (!keep) std::filesystem::remove_all(dir, ignored);
  }
};

// 4,500 finished meetings, 300 imports and 200 scheduled ones; 200 lines per
// recorded meeting; insight figures for every finished meeting, a few of them stale.
std::unique_ptr<Library> build_library() {
  auto library = std::make_unique<Library>();
  bool reuse = false;
  if (const char* kept = std::getenv("VORMA_BENCH_FIXTURE_DIR")) {
    library->dir = kept;
    library->keep = true;
    std::filesystem::create_directories(library->dir);
    reuse = std::filesystem::exists(library->dir / "vorma.sqlite");
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    library->dir = pattern;
  }
  auto opened = open_library_database(library->dir);
  if (!opened) {
    std::fprintf(stderr, "fixture: %s\n", opened.error().message.c_str());
    std::abort();
  }
  library->pool = *opened;
  if (reuse) {
    auto reader = library->pool->checkout_reader();
    auto stmt = (*reader)->prepare("SELECT id FROM meeting ORDER BY rowid");
    while (stmt && *stmt->step())
      library->meeting_ids.emplace_back(stmt->column_text(0));
    return library;
  }

  std::mt19937_64 rng(42);
  static const char* kWords[] = {"the",    "budget", "roadmap", "we",       "should",  "ship",
                                 "Friday", "review", "design",  "customer", "call",    "notes",
                                 "agenda", "okay",   "thanks",  "next",     "quarter", "plan"};
  std::uniform_int_distribution<int> word(0, 17);
  std::uniform_int_distribution<int> length(4, 18);

  auto writer = library->pool->lock_writer();
  check(writer ? vorma::Status() : std::unexpected(writer.error()), "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check(tx ? vorma::Status() : std::unexpected(tx.error()), "begin");

  auto meeting = conn.prepare(
      "INSERT INTO meeting (id, title, startedAt, endedAt, state, source, contentKind, "
      "scheduledStartAt) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  auto segment = conn.prepare(
      "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, createdAt) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  auto insight = conn.prepare(
      "INSERT INTO insight_meeting (meetingId, startedAt, endedAt, source, speakerCount, "
      "wordCount, speechSeconds, unassignedSeconds, questionCount, computedAt) "
      "VALUES (?1, ?2, ?3, 'auto-detected', 2, 1000, ?4, ?5, 3, ?3)");
  check(meeting && segment && insight ? vorma::Status() : vorma::fail("prepare"), "prepare");

  const double base = 1.6e9;
  const int recorded = kMeetings - 200;
  const int per_meeting = kSegments / recorded;
  int segments_written = 0;
  for (int i = 0; i < kMeetings; ++i) {
    const std::string id = fixture_id(1, static_cast<std::uint64_t>(i));
    library->meeting_ids.push_back(id);
    const double start = base + i * 3600.0;
    const bool scheduled = i >= recorded;
    const bool import = !scheduled && i % 15 == 0;
    check(meeting->bind_all(id, fmt::format("Meeting {}", i), start,
                            scheduled ? std::optional<double>() : std::optional(start + 1800),
                            scheduled ? "scheduled" : "ended",
                            import ? "imported" : (scheduled ? "calendar" : "auto-detected"),
                            import ? "import" : "meeting",
                            scheduled ? std::optional(start) : std::optional<double>()),
          "bind meeting");
    check(meeting->run() ? vorma::Status() : vorma::fail("insert meeting"), "insert meeting");
    if (scheduled) continue;
    const int lines = i == recorded - 1 ? kSegments - segments_written : per_meeting;
    for (int k = 0; k < lines; ++k) {
      std::string text;
      for (int w = length(rng); w > 0; --w) {
        text += kWords[word(rng)];
        text += ' ';
      }
      check(segment->bind_all(fixture_id(2, static_cast<std::uint64_t>(segments_written + k)), id,
                              k % 2 ? "system" : "microphone", text, k * 9.0, k * 9.0 + 8.5,
                              start + k * 9.0),
            "bind segment");
      auto ran = segment->run();
      check(ran ? vorma::Status() : std::unexpected(ran.error()), "insert segment");
    }
    segments_written += lines;
    check(insight->bind_all(id, start, start + 1800, 1500.0, (i % 7) * 100.0), "bind insight");
    check(insight->run() ? vorma::Status() : vorma::fail("insert insight"), "insert insight");
  }
  check(conn.execute("DELETE FROM insight_dirty WHERE rowid % 50 != 0"), "insight_dirty");
  check(commit_transaction(*tx), "commit");
  check(conn.execute("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
  return library;
}

Library& library() {
  static std::unique_ptr<Library> built = build_library();
  return *built;
}

// The read behind `db_fetch_meetings`: every finished meeting with its figure.
void BM_FetchLibraryMeetings(benchmark::State& state) {
  auto& lib = library();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto meetings = fetch_library_meetings(*lib.pool);
    if (!meetings) state.SkipWithError(meetings.error().message.c_str());
    rows = meetings->size();
    benchmark::DoNotOptimize(meetings->data());
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FetchLibraryMeetings)->Unit(benchmark::kMillisecond);

// The same read together with the JSON text the command answers with.
void BM_FetchLibraryMeetingsAsJson(benchmark::State& state) {
  auto& lib = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto meetings = fetch_library_meetings(*lib.pool);
    if (!meetings) state.SkipWithError(meetings.error().message.c_str());
    const std::string json = to_json_text(std::span<const LibraryMeeting>(*meetings));
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FetchLibraryMeetingsAsJson)->Unit(benchmark::kMillisecond);

// One meeting by id on a reader.
void BM_FetchMeeting(benchmark::State& state) {
  auto& lib = library();
  std::size_t i = 0;
  for (auto _ : state) {
    auto meeting = fetch_meeting(*lib.pool, lib.meeting_ids[i++ % lib.meeting_ids.size()]);
    if (!meeting || !*meeting) state.SkipWithError("fetch_meeting failed");
    benchmark::DoNotOptimize(meeting->value().id.data());
  }
}
BENCHMARK(BM_FetchMeeting)->Unit(benchmark::kMicrosecond);

// One writer retitling meetings in short transactions while eight readers
// fetch single meetings: four readers serve eight threads, and reads go on
// beside the write (WAL). Thread 0 writes; the rest read.
void BM_WriterAndEightReaders(benchmark::State& state) {
  auto& lib = library();
  const bool writer = state.thread_index() == 0;
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
  for (auto _ : state) {
    const std::string& id = lib.meeting_ids[i++ % lib.meeting_ids.size()];
    if (writer) {
      auto guard = lib.pool->lock_writer();
      auto tx = (*guard)->begin();
      auto stmt = (*guard)->prepare_cached("UPDATE meeting SET humanNotes = ?2 WHERE id = ?1");
      (void)stmt->bind_all(id, fmt::format("note {}", i));
      (void)stmt->run();
      if (!commit_transaction(*tx)) state.SkipWithError("commit failed");
    } else {
      auto meeting = fetch_meeting(*lib.pool, id);
      if (!meeting) state.SkipWithError(meeting.error().message.c_str());
      benchmark::DoNotOptimize(meeting->has_value());
    }
  }
  state.counters[writer ? "writes" : "reads"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriterAndEightReaders)->Threads(9)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The library list read while a writer keeps committing.
void BM_LibraryListDuringWrites(benchmark::State& state) {
  auto& lib = library();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    std::size_t i = 0;
    while (!stop.load()) {
      auto guard = lib.pool->lock_writer();
      auto stmt = (*guard)->prepare_cached("UPDATE meeting SET humanNotes = ?2 WHERE id = ?1");
      (void)stmt->bind_all(lib.meeting_ids[i++ % lib.meeting_ids.size()], "busy");
      (void)stmt->run();
    }
  });
  for (auto _ : state) {
    auto meetings = fetch_library_meetings(*lib.pool);
    if (!meetings) state.SkipWithError(meetings.error().message.c_str());
    benchmark::DoNotOptimize(meetings->data());
  }
  stop.store(true);
  writer.join();
}
BENCHMARK(BM_LibraryListDuringWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
