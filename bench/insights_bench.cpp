// The insights reads against a library of 5,000 meetings (60 lines and 4
// speakers each) and two years of dictations: the snapshot of four ranges
// with an empty queue and with 25 queued meetings of 1,000 lines, the
// drill-down, one 2-hour meeting's figures against every other meeting, and
// the worker's first preparation and drain of the whole library.
//
// Each benchmark also reports its longest writer hold, and the reads their
// longest hold of a connection (a reader, or the writer). The pool logs
// holds of 20 ms or more in whole milliseconds; its clock here runs 1,000
// times fast, so it logs every hold of 20 us or more, and the logged "ms" are
// microseconds. The first drain also names the site of its longest hold (its
// label) and reports the pool's longest index merge step beside it: its time
// on the writer and its own processor time.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/insights/drill_down.h"
#include "app/insights/maintenance.h"
#include "app/insights/meeting_insights.h"
#include "app/insights/snapshot/insights_snapshot.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/log_capture.h"

namespace {

using namespace vorma::app;
using namespace vorma::app::insights;
using vorma::bench::check;
using vorma::bench::check_result;

constexpr int kMeetings = 5000;
constexpr int kLinesPerMeeting = 60;
constexpr int kDictations = 30000;
constexpr int kQueuedMeetings = 25;
constexpr int kQueuedLines = 1000;
constexpr double kTwoYears = 730 * 86400.0;

std::chrono::steady_clock::time_point fast_clock() {
  return std::chrono::steady_clock::time_point{std::chrono::steady_clock::now().time_since_epoch() *
                                               1000};
}

// The holds logged while `logs` listened: the longest, in microseconds, of
// those taken in a file whose path ends with `file` (all when empty), and
// their sum; of the writer only, or with `any_kind` of readers too.
struct Holds {
  long long longest_us = 0;
  long long total_us = 0;
  std::string longest_site; // file:line of the longest, as the pool logs it
};

Holds writer_holds(const vorma::testing::LogCapture& logs, std::string_view file = {},
                   bool any_kind = false) {
  Holds holds;
  const std::string_view kHeld = any_kind ? " held=" : "kind=writer held=";
  for (const auto& line : logs.lines()) {
    const std::string& m = line.message;
    const auto at = m.find(kHeld);
    if (at == std::string::npos || m.find("db lock kind=") == std::string::npos) continue;
    const auto site = m.find(" at=");
    if (!file.empty() && (site == std::string::npos ||
                          m.substr(site + 4, m.rfind(':') - site - 4).find(file) ==
                              std::string::npos))
      continue;
    const long long us = std::stoll(m.substr(at + kHeld.size()));
    if (us > holds.longest_us && site != std::string::npos) holds.longest_site = m.substr(site + 4);
    holds.longest_us = std::max(holds.longest_us, us);
    holds.total_us += us;
  }
  return holds;
}

struct Drain {
  double seconds = 0;
  long long longest_hold_us = 0;
  std::string longest_hold_site;
  long long longest_prepare_hold_us = 0;
  std::int64_t meetings = 0;
  // The pool's index merge steps during the preparation and the drain.
  database::IndexUpkeepFigures merges;
};

struct Library {
  std::filesystem::path dir;
  std::shared_ptr<database::DbPool> pool;
  InsightsNow now;
  std::string long_meeting;
  Drain drain;

  ~Library() {
    pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

std::string words(std::mt19937_64& rng, int count) {
  static const char* kWords[] = {"the",    "budget", "roadmap", "we",    "should", "ship",
                                 "Friday", "review", "design",  "okay?", "thanks", "plan"};
  std::uniform_int_distribution<int> pick(0, 11);
  std::string text;
  for (int w = 0; w < count; ++w)
    text += std::string(w ? " " : "") + kWords[pick(rng)];
  return text;
}

std::string timings(double start, int count) {
  std::string out = "[";
  for (int w = 0; w < count; ++w)
    out += fmt::format("{}[{:.2f},{:.2f}]", w ? "," : "", start + w * 0.4, start + w * 0.4 + 0.35);
  return out + "]";
}

// Meetings with lines in one transaction; the triggers queue every one.
void add_meetings(database::DbPool& pool, std::mt19937_64& rng, const std::string& prefix,
                  int count, int lines, double first_start, double spacing, double seconds) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  auto meeting = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state, "
                              "contentKind, source, detectedApp) VALUES (?1, ?2, ?3, ?4, 'ended', "
                              "'meeting', 'recording', ?5)");
  auto segment = conn.prepare("INSERT INTO segment (id, meetingId, speakerId, source, text, "
                              "startTime, endTime, createdAt, wordTimings) VALUES (?1, ?2, ?3, "
                              "'mic', ?4, ?5, ?6, ?7, ?8)");
  check_result(meeting, "prepare meeting");
  check_result(segment, "prepare segment");
  static const char* kApps[] = {"Zoom", "Google Meet", "Teams"};
  for (int i = 0; i < count; ++i) {
    const std::string id = fmt::format("{}{:05}", prefix, i);
    const double start = first_start + i * spacing;
    check(meeting->bind_all(id, "Meeting " + id, start, start + seconds,
                            i % 4 == 3 ? std::optional<std::string>()
                                       : std::optional<std::string>(kApps[i % 3])),
          "bind meeting");
    check_result(meeting->run(), "insert meeting");
    // The user and three of forty colleagues; now and then a line nobody
    // was matched to.
    const std::string others[] = {fmt::format("p{:02}", i % 40), fmt::format("p{:02}", (i + 7) % 40),
                                  fmt::format("p{:02}", (i + 19) % 40)};
    const double step = seconds / lines;
    for (int k = 0; k < lines; ++k) {
      const int n = 4 + static_cast<int>(rng() % 16);
      const std::optional<std::string> speaker =
          k % 13 == 12 ? std::nullopt
                       : std::optional<std::string>(k % 4 == 0 ? std::string("me") : others[k % 3]);
      check(segment->bind_all(fmt::format("{}-{}", id, k), id, speaker, words(rng, n), k * step,
                              k * step + step * 0.9, start + k * step,
                              k % 2 ? std::optional<std::string>()
                                    : std::optional<std::string>(timings(k * step, n))),
            "bind segment");
      check_result(segment->run(), "insert segment");
    }
  }
  check(commit_transaction(*tx), "commit");
}

void add_dictations(database::DbPool& pool, std::mt19937_64& rng, double first, double spacing) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  auto insert = conn.prepare("INSERT INTO dictation (id, text, createdAt, durationMs, wordCount, "
                             "targetApp) VALUES (?1, 'text', ?2, ?3, ?4, ?5)");
  check_result(insert, "prepare dictation");
  static const char* kApps[] = {"Mail", "Slack", "Notes", "Browser"};
  for (int i = 0; i < kDictations; ++i) {
    const std::int64_t words = 3 + static_cast<std::int64_t>(rng() % 300);
    check(insert->bind_all(fmt::format("d{:06}", i), first + i * spacing, words * 400, words,
                           i % 5 == 4 ? std::optional<std::string>()
                                      : std::optional<std::string>(kApps[i % 4])),
          "bind dictation");
    check_result(insert->run(), "insert dictation");
  }
  check(commit_transaction(*tx), "commit");
}

// Built once per run: the library, then the worker's first pass over it.
Library& library() {
  static std::unique_ptr<Library> built = [] {
    auto lib = std::make_unique<Library>();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorma-insights-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    lib->dir = pattern;
    auto opened = database::open_library_database(lib->dir, {.clock = fast_clock});
    check_result(opened, "open");
    lib->pool = *opened;
    auto now = insights_now(std::chrono::system_clock::now());
    check_result(now, "now");
    lib->now = *now;

    std::fprintf(stderr, "building the insights library (5,000 meetings, 30,000 dictations)\n");
    std::mt19937_64 rng(51);
    {
      auto writer = lib->pool->lock_writer();
      check_result(writer, "writer");
      check(writer->connection().execute("DELETE FROM speaker; INSERT INTO speaker (id, label, "
                                         "isUser, color) VALUES ('me', 'Me', 1, 1)"),
            "user");
      for (int p = 0; p < 40; ++p)
        check(writer->connection().execute(fmt::format(
                  "INSERT INTO speaker (id, label, color) VALUES ('p{:02}', 'Person {}', {})", p, p,
                  p % 8 + 1)),
              "speaker");
    }
    const double first = lib->now.seconds - kTwoYears;
    add_meetings(*lib->pool, rng, "m", kMeetings - 1, kLinesPerMeeting, first,
                 kTwoYears / kMeetings, 2400);
    // One 2-hour meeting yesterday, a line every 5 s.
    add_meetings(*lib->pool, rng, "long", 1, 1440, lib->now.seconds - 86400, 0, 7200);
    lib->long_meeting = "long00000";
    add_dictations(*lib->pool, rng, first, kTwoYears / kDictations);

    // The worker's first round: the preparation (no version row yet:
    // buckets rebuilt from every dictation) and the drain, oldest first.
    (void)lib->pool->take_index_upkeep_figures();
    vorma::testing::LogCapture logs;
    const auto started = std::chrono::steady_clock::now();
    check(prepare_insights(*lib->pool), "prepare");
    lib->drain.longest_prepare_hold_us = writer_holds(logs).longest_us;
    auto drained = refresh_dirty_insights(*lib->pool, kOldestMarkFirst);
    check_result(drained, "drain");
    lib->drain.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    lib->drain.meetings = *drained;
    const Holds holds = writer_holds(logs);
    lib->drain.longest_hold_us = holds.longest_us;
    lib->drain.longest_hold_site = holds.longest_site;
    lib->drain.merges = lib->pool->take_index_upkeep_figures();
    return lib;
  }();
  return *built;
}

double ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void report_holds(benchmark::State& state, const vorma::testing::LogCapture& logs,
                  std::string_view file) {
  const Holds holds = writer_holds(logs, file, /*any_kind=*/true);
  state.counters["longest_hold_ms"] = static_cast<double>(holds.longest_us) / 1000.0;
}

void BM_WorkerFirstDrain(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state)
    state.SetIterationTime(lib.drain.seconds);
  state.counters["meetings"] = static_cast<double>(lib.drain.meetings);
  state.counters["longest_hold_ms"] = static_cast<double>(lib.drain.longest_hold_us) / 1000.0;
  state.counters["longest_prepare_hold_ms"] =
      static_cast<double>(lib.drain.longest_prepare_hold_us) / 1000.0;
  // The pool's own merge steps beside the drain: the longest one's time on
  // the writer and its thread's processor time, both in real ms.
  const auto& merges = lib.drain.merges;
  state.counters["merge_steps"] = static_cast<double>(merges.steps);
  state.counters["longest_merge_step_ms"] = ms(merges.longest_wall);
  state.counters["longest_merge_step_cpu_ms"] = ms(merges.longest_cpu);
  state.SetLabel("longest hold at " + lib.drain.longest_hold_site);
}
BENCHMARK(BM_WorkerFirstDrain)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

const InsightsRange kRanges[] = {InsightsRange::ThisWeek, InsightsRange::Last30Days,
                                 InsightsRange::Last12Months, InsightsRange::AllTime};

void BM_Snapshot(benchmark::State& state) {
  Library& lib = library();
  const InsightsRange range = kRanges[state.range(0)];
  state.SetLabel(std::string(insights_range_name(range)));
  long long longest_us = 0;
  long long longest_writer_us = 0;
  for (auto _ : state) {
    vorma::testing::LogCapture logs;
    auto snapshot = insights_snapshot(*lib.pool, range, lib.now);
    check_result(snapshot, "snapshot");
    benchmark::DoNotOptimize(snapshot->totals.meeting_count);
    state.PauseTiming();
    longest_us =
        std::max(longest_us, writer_holds(logs, "insights_snapshot.cpp", true).longest_us);
    longest_writer_us = std::max(longest_writer_us, writer_holds(logs).longest_us);
    state.ResumeTiming();
  }
  state.counters["longest_read_hold_ms"] = static_cast<double>(longest_us) / 1000.0;
  state.counters["longest_writer_hold_ms"] = static_cast<double>(longest_writer_us) / 1000.0;
}
BENCHMARK(BM_Snapshot)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The upkeep every snapshot starts with, on an empty queue: the share of
// the snapshot's time that is not its reads and figures.
void BM_SnapshotUpkeep(benchmark::State& state) {
  Library& lib = library();
  for (auto _ : state) {
    check(prepare_insights(*lib.pool), "prepare");
    check_result(refresh_dirty_insights(*lib.pool, kNewestMeetingFirst, kSnapshotRefreshLimit),
                 "refresh");
  }
}
BENCHMARK(BM_SnapshotUpkeep)->Unit(benchmark::kMillisecond);

// The same after 25 long meetings changed: the snapshot recomputes them
// itself before it reads.
void BM_SnapshotWithQueue(benchmark::State& state) {
  Library& lib = library();
  static bool added = [&] {
    std::mt19937_64 rng(7);
    add_meetings(*lib.pool, rng, "q", kQueuedMeetings, kQueuedLines, lib.now.seconds - 5 * 86400,
                 3600, 3600);
    return true;
  }();
  (void)added;
  const InsightsRange range = kRanges[state.range(0)];
  state.SetLabel(std::string(insights_range_name(range)));
  long long longest_us = 0;
  long long longest_upkeep_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto writer = lib.pool->lock_writer();
      check_result(writer, "writer");
      check(writer->connection().execute(
                "INSERT INTO insight_dirty (meetingId, markedAt) SELECT id, 1 FROM meeting "
                "WHERE id LIKE 'q%' ON CONFLICT (meetingId) DO UPDATE SET markedAt = 1"),
            "queue");
    }
    state.ResumeTiming();
    vorma::testing::LogCapture logs;
    auto snapshot = insights_snapshot(*lib.pool, range, lib.now);
    check_result(snapshot, "snapshot");
    benchmark::DoNotOptimize(snapshot->counting);
    state.PauseTiming();
    longest_us =
        std::max(longest_us, writer_holds(logs, "insights_snapshot.cpp", true).longest_us);
    longest_upkeep_us = std::max(longest_upkeep_us, writer_holds(logs, "maintenance.cpp").longest_us);
    state.ResumeTiming();
  }
  state.counters["longest_read_hold_ms"] = static_cast<double>(longest_us) / 1000.0;
  state.counters["longest_refresh_hold_ms"] = static_cast<double>(longest_upkeep_us) / 1000.0;
}
BENCHMARK(BM_SnapshotWithQueue)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_DrillDown(benchmark::State& state) {
  Library& lib = library();
  const InsightsSelection selections[] = {MostUnmatchedSelection{}, SlotSelection{1, 4},
                                          SizeBandSelection{2}};
  const InsightsSelection& selection = selections[state.range(0)];
  state.SetLabel(state.range(0) == 0 ? "allTime mostUnmatched"
                                     : state.range(0) == 1 ? "allTime slot" : "allTime sizeBand");
  std::size_t listed = 0;
  for (auto _ : state) {
    vorma::testing::LogCapture logs;
    auto rows = insights_meetings(*lib.pool, InsightsRange::AllTime, selection, lib.now);
    check_result(rows, "drill-down");
    listed = rows->size();
    state.PauseTiming();
    report_holds(state, logs, "drill_down.cpp");
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(listed);
}
BENCHMARK(BM_DrillDown)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_MeetingInsights(benchmark::State& state) {
  Library& lib = library();
  std::int64_t people = 0;
  for (auto _ : state) {
    vorma::testing::LogCapture logs;
    auto figures = meeting_insights(*lib.pool, lib.long_meeting);
    check_result(figures, "meeting insights");
    people = (*figures)->people;
    state.PauseTiming();
    report_holds(state, logs, "meeting_insights.cpp");
    state.ResumeTiming();
  }
  state.counters["people"] = static_cast<double>(people);
}
BENCHMARK(BM_MeetingInsights)->Unit(benchmark::kMillisecond);

} // namespace
