// The library database under load: the read behind the library list over a
// library of 5,000 meetings and 1,000,000 transcript lines, with its answer's
// text (written directly, and as a value tree for comparison), single-meeting
// reads, and one writer contending with eight readers for the pool.
//
// The fixture (bench/meeting_library.h) is built once per run in a temporary
// folder (about a minute) and removed at exit. With VORMA_BENCH_FIXTURE_DIR
// set it is built there once and reused by later runs.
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
#include "bench/meeting_library.h"
#include "platform/shell/channel.h"
#include "vorma-core/json.h"

namespace {

using vorma::bench::build_meeting_library;
using vorma::bench::MeetingLibrary;

using namespace vorma::app::database;
using namespace vorma::app::meetings;

MeetingLibrary& library() {
  static std::unique_ptr<MeetingLibrary> built = build_meeting_library();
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

// The command's whole answer as the page receives it: the read, the text and
// the result message around it.
void BM_FetchMeetingsCommandAnswer(benchmark::State& state) {
  auto& lib = library();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto meetings = fetch_library_meetings(*lib.pool);
    if (!meetings) state.SkipWithError(meetings.error().message.c_str());
    const std::string message = vorma::shell::result_message_text(
        1, to_json_text(std::span<const LibraryMeeting>(*meetings)));
    bytes = message.size();
    benchmark::DoNotOptimize(message.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FetchMeetingsCommandAnswer)->Unit(benchmark::kMillisecond);

// The same rows built as a value tree and dumped, as the answer was made
// before it was written as text: the yardstick of the text writer.
void BM_LibraryMeetingsTreeText(benchmark::State& state) {
  auto& lib = library();
  auto meetings = fetch_library_meetings(*lib.pool);
  if (!meetings) {
    state.SkipWithError(meetings.error().message.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto array = vorma::OrderedJson::array();
    for (const LibraryMeeting& row : *meetings)
      array.push_back(row);
    const std::string json = array.dump();
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibraryMeetingsTreeText)->Unit(benchmark::kMillisecond);

// The text writer alone over the same rows.
void BM_LibraryMeetingsText(benchmark::State& state) {
  auto& lib = library();
  auto meetings = fetch_library_meetings(*lib.pool);
  if (!meetings) {
    state.SkipWithError(meetings.error().message.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string json = to_json_text(std::span<const LibraryMeeting>(*meetings));
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibraryMeetingsText)->Unit(benchmark::kMillisecond);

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
