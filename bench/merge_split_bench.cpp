// Splitting and merging a long meeting on a real library: a 10,000-line
// meeting (about three hours, each line with its word timings) is cut in the
// middle and merged back. `split_transaction` and `merge_transaction` time
// the database halves alone; `split_command` and `merge_command` the whole
// command as the front end calls it (transaction, audio step, re-sweeps,
// announcements; the split's detached follow-up is not waited for). Each
// iteration undoes its work untimed. Goal: well under a second each (the
// user waits for the answer).
#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/meetings/meeting_merge.h"
#include "app/meetings/meeting_split.h"
#include "app/meetings/merge_neighbours.h"
#include "app/meetings/merge_split_commands.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "vorma-core/testing/temp_dir.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

// Times the split of one long meeting and the merge that joins it again, first as bare database
// calls and then as front-end commands. Each benchmark builds its own library in a temporary
// folder, so none sees what another left behind. Split and merge undo each other: whichever is
// timed, the other runs with the timer paused, so each iteration starts from the same shape of
// library. The command benchmarks add an `App` around the library, and their untimed half still
// goes straight to the pool.
constexpr int kLines = 10000;
constexpr int kWordsPerLine = 8;
constexpr double kLineSeconds = 1.1;
const std::string kMeetingId = vorma::bench::fixture_id(1, 1);
std::string line_id(int n) { return vorma::bench::fixture_id(2, static_cast<std::uint64_t>(n)); }
const std::string kCutLine = line_id(kLines / 2);

// Divides the line evenly among its words: 1.1 s over 8 words is 0.1375 s each, so in a line
// starting at 0, word1 runs from 0.138 to 0.275 after rounding to three decimals.
std::string word_timings(double start) {
  std::string json = "[";
  const double step = kLineSeconds / kWordsPerLine;
  for (int w = 0; w < kWordsPerLine; ++w) {
    if (w > 0) json += ',';
    json += fmt::format(R"({{"word":"word{}","startTime":{:.3f},"endTime":{:.3f}}})", w,
                        start + w * step, start + (w + 1) * step);
  }
  return json + "]";
}

void fill(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  // The meeting's own times are absolute, while line times count from its start. With 10,000 lines
  // of 1.1 s it ends 11,000 s later, at 1,700,011,000.
  const double started_at = 1.7e9;
  check_result(database::run_statement(conn,
                                       "INSERT INTO meeting (id, title, startedAt, endedAt, state) "
                                       "VALUES (?1, 'Long review', ?2, ?3, 'ended')",
                                       kMeetingId, started_at, started_at + kLines * kLineSeconds),
               "meeting");
  for (int n = 0; n < kLines; ++n) {
    const double start = n * kLineSeconds;
    check_result(database::run_statement(
                     conn,
                     "INSERT INTO segment (id, meetingId, source, text, startTime, endTime, "
                     "createdAt, wordTimings) VALUES (?1, ?2, ?3, "
                     "'word0 word1 word2 word3 word4 word5 word6 word7', ?4, ?5, 1, ?6)",
                     line_id(n), kMeetingId, n % 3 ? "system" : "microphone", start,
                     start + kLineSeconds, word_timings(start)),
                 "segment");
  }
  check(database::commit_transaction(*tx), "commit");
}

// The folder is declared before the pool, so it is destroyed after this reference to the pool has
// gone.
struct Library {
  vorma::testing::TempFolder dir{"vorma-merge-split-bench"};
  std::shared_ptr<database::DbPool> pool;
  Library() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    pool = *opened;
    fill(*pool);
  }
};

// The benchmark stops with the step's error (the transactions may be missing).
template <class T>
bool stop_on_error(benchmark::State& state, const vorma::Result<T>& result, const char* what) {
  if (result) return false;
  // The benchmark library requires the loop to be left after SkipWithError, so callers must break
  // when this function returns true.
  state.SkipWithError(fmt::format("{}: {}", what, result.error().message).c_str());
  return true;
}

vorma::Result<meetings::SplitMeetings> split(database::DbPool& pool) {
  return meetings::split_meeting_at_segment(pool, kMeetingId, kCutLine);
}

// Merges with whatever meeting comes next. The library holds a single meeting, so after a split
// that neighbour can only be the other half.
vorma::Result<meetings::MergePair> merge_back(database::DbPool& pool) {
  return meetings::run_merge_with_next(pool, kMeetingId, meetings::absorb_meeting);
}

void BM_SplitTransaction(benchmark::State& state) {
  Library lib;
  for (auto _ : state) {
    if (stop_on_error(state, split(*lib.pool), "split")) break;
    // The halves must be joined before the next pass, since `split` looks for the same cut line in
    // the same meeting each time.
    state.PauseTiming();
    if (stop_on_error(state, merge_back(*lib.pool), "merge back")) break;
    state.ResumeTiming();
  }
}
// The count is fixed because the library would otherwise choose it from the timed part alone, and
// the untimed merges would lengthen the run unnoticed.
BENCHMARK(BM_SplitTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MergeTransaction(benchmark::State& state) {
  Library lib;
  for (auto _ : state) {
    // A merge needs two halves, so here the untimed step comes first, and the meeting is whole
    // again when the loop ends.
    state.PauseTiming();
    if (stop_on_error(state, split(*lib.pool), "split")) break;
    state.ResumeTiming();
    if (stop_on_error(state, merge_back(*lib.pool), "merge")) break;
  }
}
BENCHMARK(BM_MergeTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

// An application over the library with a shell that only counts events.
struct App {
  // `handle` is built from `shell` and `runtime`, so both are declared before it and destroyed
  // after it.
  Library lib;
  vorma::bench::CountingShell shell;
  Runtime runtime{2, 4};
  AppHandle handle{shell, runtime};
  App() {
    auto state = std::make_shared<AppState>();
    // The commands work on the same pool as the direct `split` and `merge_back` calls, which lets
    // those undo a command's work.
    state->db = lib.pool;
    state->audio_dir = lib.dir.path() / "audio";
    state->voicerefs_dir = lib.dir.path() / "voicerefs";
    handle.register_state(state);
  }
  // Runs before any member is destroyed, so work still on the runtime ends while the handle, the
  // shell and the library exist.
  ~App() { runtime.shutdown(); }
  // Runs the command body directly on the calling thread. `args` is taken by value, so the loops
  // can pass the same constant arguments in every iteration.
  CommandResult call(const char* name, vorma::Json args, CommandResult (*body)(CommandContext&)) {
    CommandContext context(name, std::move(args), "main", handle);
    return body(context);
  }
};

void BM_SplitCommand(benchmark::State& state) {
  App app;
  const vorma::Json args{{"meetingId", kMeetingId}, {"segmentId", kCutLine}};
  for (auto _ : state) {
    if (stop_on_error(state, app.call("db_split_meeting", args, meetings::db_split_meeting_command),
                      "db_split_meeting"))
      break;
    state.PauseTiming();
    if (stop_on_error(state, merge_back(*app.lib.pool), "merge back")) break;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SplitCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_MergeCommand(benchmark::State& state) {
  App app;
  // Only the first half is named; the command finds the meeting to merge with by itself.
  const vorma::Json args{{"meetingId", kMeetingId}};
  for (auto _ : state) {
    state.PauseTiming();
    if (stop_on_error(state, split(*app.lib.pool), "split")) break;
    state.ResumeTiming();
    if (stop_on_error(state,
                      app.call("db_merge_with_next", args, meetings::db_merge_with_next_command),
                      "db_merge_with_next"))
      break;
  }
}
BENCHMARK(BM_MergeCommand)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
