// The library the library benchmarks share: 5,000 meetings and 1,000,000
// transcript lines, built in a temporary folder removed at exit, or once in
// VORMA_BENCH_FIXTURE_DIR and reused by later runs.
//
//   static auto library = build_meeting_library();
//   fetch_meeting(*library->pool, library->meeting_ids[0]);
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/core.h>

#include "app/database/pool.h"
#include "bench/bench_library.h"

namespace vorma::bench {

// Fills a meeting database with generated rows, or reopens one kept from an earlier run, and hands
// it over as a struct that owns the folder and a share of the pool. A fresh build writes meetings,
// lines and insight figures through the pool's writer in one transaction, then checkpoints and
// analyzes. A reused folder skips all of that and only reads the meeting ids back. Either way, the
// position in the id list is the meeting's number in insertion order, which callers index
// directly.
inline constexpr int kLibraryMeetings = 5000;
inline constexpr int kLibrarySegments = 1'000'000;

struct MeetingLibrary {
  std::filesystem::path dir;
  // Set for a folder named by the environment, so the destructor leaves it on disk.
  bool keep = false;
  std::shared_ptr<vorma::app::database::DbPool> pool;
  std::vector<std::string> meeting_ids;
  // When the bulk write of the lines committed (unset for a reused library).
  std::optional<std::chrono::steady_clock::time_point> written_at;

  ~MeetingLibrary() {
    // The pool member would otherwise outlive this body, so its reference is dropped before the
    // database's folder is removed.
    pool.reset();
    std::error_code ignored;
    if (!keep) std::filesystem::remove_all(dir, ignored);
  }
};

// 4,500 finished meetings, 300 imports and 200 scheduled ones; 200 lines per
// recorded meeting; insight figures for every finished meeting, a few of them stale.
inline std::unique_ptr<MeetingLibrary> build_meeting_library() {
  using namespace vorma::app::database;
  auto library = std::make_unique<MeetingLibrary>();
  bool reuse = false;
  if (const char* kept = std::getenv("VORMA_BENCH_FIXTURE_DIR")) {
    library->dir = kept;
    library->keep = true;
    std::filesystem::create_directories(library->dir);
    // Asked before the open below, which may create the file. Existence is the only test, so a
    // kept folder is read as it stands even after the constants or the generator change.
    reuse = std::filesystem::exists(library->dir / "vorma.sqlite");
  } else {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorma-bench-XXXXXX").string();
    // Replaces the X's in place, so the folder's name is read from the pattern only afterwards.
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
    // Rowid order is insertion order, so index 1234 names the same meeting as in a fresh build.
    auto stmt = (*reader)->prepare("SELECT id FROM meeting ORDER BY rowid");
    while (stmt && *stmt->step())
      library->meeting_ids.emplace_back(stmt->column_text(0));
    return library;
  }

  // A fixed seed repeats the same draws on each build, which keeps runs comparable.
  std::mt19937_64 rng(42);
  static const char* kWords[] = {"the",    "budget", "roadmap", "we",       "should",  "ship",
                                 "Friday", "review", "design",  "customer", "call",    "notes",
                                 "agenda", "okay",   "thanks",  "next",     "quarter", "plan"};
  // Both bounds are inclusive: 0 to 17 covers the 18 words above and must change with them.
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
  const int recorded = kLibraryMeetings - 200;
  // Integer division: 1,000,000 / 4,800 gives 208 and leaves 1,600 lines over.
  const int per_meeting = kLibrarySegments / recorded;
  int segments_written = 0;
  for (int i = 0; i < kLibraryMeetings; ++i) {
    const std::string id = fixture_id(1, static_cast<std::uint64_t>(i));
    library->meeting_ids.push_back(id);
    const double start = base + i * 3600.0;
    // The last 200 indexes, 4800 to 4999, are scheduled: they get no end time, lines or insight
    // row.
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
    // The last recorded meeting takes the remainder, so the total is exact: 1,000,000 - 4,799 *
    // 208 = 1,808 lines.
    const int lines = i == recorded - 1 ? kLibrarySegments - segments_written : per_meeting;
    for (int k = 0; k < lines; ++k) {
      std::string text;
      // The length is drawn once, in the initializer, giving 4 to 18 words.
      for (int w = length(rng); w > 0; --w) {
        text += kWords[word(rng)];
        text += ' ';
      }
      // The count advances only after the loop, so adding k numbers lines across meetings: meeting
      // 1 holds 208 to 415.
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
  // Keeps just the rows whose rowid is a multiple of 50, such as 50 and 100, as the stale ones.
  check(conn.execute("DELETE FROM insight_dirty WHERE rowid % 50 != 0"), "insight_dirty");
  check(commit_transaction(*tx), "commit");
  // Taken before the checkpoint and ANALYZE, so times measured from here include both.
  library->written_at = std::chrono::steady_clock::now();
  // Runs after the commit because SQLite cannot checkpoint inside an open write transaction.
  check(conn.execute("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE"), "checkpoint");
  return library;
}

} // namespace vorma::bench
