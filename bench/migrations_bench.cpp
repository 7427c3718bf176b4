// The cost the migrations add to a start: a new library file brought from
// nothing to the current schema (every migration, each committed to disk), and
// an up-to-date file, where the run only reads `_migrations`.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "app/database/migrations/migrations.h"

namespace {

namespace fs = std::filesystem;
using vorma::app::database::run_migrations;

// Times the migrations in four settings: a new file, a new in-memory database, an up-to-date file
// on an open connection, and the same file opened afresh in each pass. The files live in one
// folder per process, which is deleted at exit. The new-file benchmark deletes its database after
// each pass, while the two rerun benchmarks share a file that `migrated_file` prepares once.
const fs::path& bench_dir() {
  static const fs::path dir =
      fs::temp_directory_path() / ("vorma-migrations-bench-" + std::to_string(::getpid()));
  // The initialiser runs once and registers the clean-up. Exit handlers and static destructors run
  // in reverse order, and `dir` was finished before the handler was registered, so the handler can
  // still use it.
  static const bool made = [] {
    fs::create_directories(dir);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
    return true;
  }();
  (void)made;
  return dir;
}

// Opens the file as the library's writer is opened: WAL, foreign keys, the
// connection settings that matter to writing.
sqlite3* open_writer(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                          SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    return nullptr;
  // A negative cache_size is in KiB, so -8192 allows 8 MiB of page cache.
  sqlite3_exec(db,
               "PRAGMA journal_mode = 'WAL'; PRAGMA foreign_keys = 'ON'; "
               "PRAGMA busy_timeout = 5000; PRAGMA temp_store = 'MEMORY'; "
               "PRAGMA cache_size = -8192;",
               nullptr, nullptr, nullptr);
  return db;
}

void remove_database(const fs::path& path) {
  // The error code overload keeps a missing file from throwing. The `-wal` and `-shm` files belong
  // to the database in WAL mode and have to go with it.
  std::error_code ignored;
  for (const char* suffix : {"", "-wal", "-shm"})
    fs::remove(path.string() + suffix, ignored);
}

void BM_OpenAndMigrateNewFile(benchmark::State& state) {
  const fs::path path = bench_dir() / "new.sqlite";
  for (auto _ : state) {
    sqlite3* db = open_writer(path);
    auto done = run_migrations(db);
    // Closed before the result is checked, so the failure path leaves no connection open either.
    sqlite3_close_v2(db);
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
    state.PauseTiming();
    // Without this the next pass would find a migrated file and time only the rerun.
    remove_database(path);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndMigrateNewFile)->Unit(benchmark::kMillisecond);

void BM_MigrateNewInMemoryDatabase(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    // Each such open gives a separate empty database, so there is nothing to delete between
    // passes, and no database file is written.
    sqlite3_open(":memory:", &db);
    auto done = run_migrations(db);
    sqlite3_close_v2(db);
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
  }
}
BENCHMARK(BM_MigrateNewInMemoryDatabase)->Unit(benchmark::kMillisecond);

fs::path migrated_file() {
  static const fs::path path = [] {
    const fs::path file = bench_dir() / "migrated.sqlite";
    remove_database(file);
    sqlite3* db = open_writer(file);
    (void)run_migrations(db);
    sqlite3_close_v2(db);
    return file;
  }();
  return path;
}

void BM_RerunOnUpToDateFile(benchmark::State& state) {
  // Opened outside the loop, so the figure holds the rerun alone; the next benchmark adds the open
  // and close.
  sqlite3* db = open_writer(migrated_file());
  for (auto _ : state) {
    auto done = run_migrations(db);
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
  }
  sqlite3_close_v2(db);
}
BENCHMARK(BM_RerunOnUpToDateFile)->Unit(benchmark::kMicrosecond);

void BM_OpenAndRerunOnUpToDateFile(benchmark::State& state) {
  const fs::path path = migrated_file();
  for (auto _ : state) {
    sqlite3* db = open_writer(path);
    auto done = run_migrations(db);
    sqlite3_close_v2(db);
    if (!done) {
      state.SkipWithError(done.error().message.c_str());
      break;
    }
  }
}
BENCHMARK(BM_OpenAndRerunOnUpToDateFile)->Unit(benchmark::kMicrosecond);

} // namespace
