// A live transcript's writes while the library's long jobs run: one line is
// written every 250 ms, as a recording does, while the insights worker's
// first drain, the people search, every meeting's roster, the insights
// snapshot or a run of meeting deletions (each with voice references taken
// from it) goes on beside it. Each benchmark reports the worst delay of a
// line's write (from its tick to its commit) and the longest writer hold the
// pool logged (it logs holds of 20 ms or more; 0 means none reached 20 ms),
// labelled with the file and line that held it, and the longest of the
// pool's own index merge steps: as logged, and its time on the writer and
// its own processor time.
//
// The library, 2,000 meetings of 60 lines, 1,500 speakers with two voice
// references each (a clip of 16 KB, taken from a line of one of the meetings)
// and 10,000 dictations, is built afresh in a temporary folder on each run.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/database/pool.h"
#include "app/insights/maintenance.h"
#include "app/insights/snapshot/insights_snapshot.h"
#include "app/meetings/meeting_delete.h"
#include "app/speaker/store/rosters.h"
#include "app/speaker/store/speaker_listing.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/log_capture.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;
using vorma::bench::fixture_id;
using Clock = std::chrono::steady_clock;

constexpr int kMeetings = 2000;
constexpr int kLinesPerMeeting = 60;
constexpr int kSpeakers = 1500;
constexpr int kRefsPerSpeaker = 2;
constexpr std::size_t kClipBytes = 16 * 1024;
constexpr int kDictations = 10000;
constexpr auto kLinePeriod = std::chrono::milliseconds(250);
// A job shorter than this runs again, so that enough lines fall beside it.
constexpr auto kLeastJobTime = std::chrono::seconds(3);
constexpr const char* kLiveMeeting = "live-meeting";

struct Library {
  std::filesystem::path dir;
  std::shared_ptr<database::DbPool> pool;
  insights::InsightsNow now;
  int next_deleted = 0; // deletions take the meetings in order
  int live_runs = 0;    // each run's lines get ids of their own

  ~Library() {
    pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void fill(database::DbPool& pool, double now) {
  std::mt19937_64 rng(17);
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto& conn = writer->connection();
  auto tx = conn.begin();
  check_result(tx, "begin");
  for (int k = 0; k < kSpeakers; ++k)
    check_result(
        database::run_statement(conn, "INSERT INTO speaker (id, label, color) VALUES (?1, ?2, ?3)",
                                fixture_id(3, k), fmt::format("Person {}", k), 1 + k % 24),
        "speaker");
  auto meeting = conn.prepare("INSERT INTO meeting (id, title, startedAt, endedAt, state, "
                              "contentKind, source) VALUES (?1, 'Meeting', ?2, ?3, 'ended', "
                              "'meeting', 'recording')");
  auto line = conn.prepare("INSERT INTO segment (id, meetingId, speakerId, source, text, "
                           "startTime, endTime, createdAt) VALUES (?1, ?2, ?3, 'mic', "
                           "'we should ship the budget review on Friday okay?', ?4, ?5, 1)");
  check_result(meeting, "prepare meeting");
  check_result(line, "prepare line");
  const double first = now - 730 * 86400.0;
  for (int m = 0; m < kMeetings; ++m) {
    const double start = first + m * (730 * 86400.0 / kMeetings);
    check(meeting->bind_all(fixture_id(1, m), start, start + 2400), "bind meeting");
    check_result(meeting->run(), "meeting");
    for (int n = 0; n < kLinesPerMeeting; ++n) {
      const std::string speaker = fixture_id(3, (m * 4 + n % 4) % kSpeakers);
      check(line->bind_all(fixture_id(2, m * kLinesPerMeeting + n), fixture_id(1, m), speaker,
                           40.0 * n, 40.0 * n + 35),
            "bind line");
      check_result(line->run(), "line");
    }
  }
  // Each speaker's references come from lines of the meetings it spoke in.
  auto ref = conn.prepare("INSERT INTO voice_reference (speakerId, slot, embedding, audioClip, "
                          "duration, createdAt, meetingId, segmentId) VALUES (?1, ?2, ?3, ?4, "
                          "10, 1, ?5, ?6)");
  check_result(ref, "prepare reference");
  const std::vector<std::uint8_t> embedding(1024, 7);
  const std::vector<std::uint8_t> clip(kClipBytes, 3);
  for (int k = 0; k < kSpeakers; ++k)
    for (int slot = 0; slot < kRefsPerSpeaker; ++slot) {
      const int m = (k + slot * kSpeakers) / 4 % kMeetings;
      const int n = k % 4;
      check(ref->bind_all(fixture_id(3, k), slot, embedding, clip, fixture_id(1, m),
                          fixture_id(2, m * kLinesPerMeeting + n)),
            "bind reference");
      check_result(ref->run(), "reference");
    }
  auto dictation = conn.prepare("INSERT INTO dictation (id, text, createdAt, durationMs, "
                                "wordCount, targetApp) VALUES (?1, 'text', ?2, ?3, ?4, 'Mail')");
  check_result(dictation, "prepare dictation");
  for (int i = 0; i < kDictations; ++i) {
    const std::int64_t words = 3 + static_cast<std::int64_t>(rng() % 300);
    check(dictation->bind_all(fixture_id(4, i), first + i * (730 * 86400.0 / kDictations),
                              words * 400, words),
          "bind dictation");
    check_result(dictation->run(), "dictation");
  }
  check_result(database::run_statement(conn,
                                       "INSERT INTO meeting (id, title, startedAt, state, "
                                       "contentKind, source) VALUES (?1, 'Live', ?2, "
                                       "'recording', 'meeting', 'recording')",
                                       kLiveMeeting, now),
               "live meeting");
  check(commit_transaction(*tx), "commit");
}

Library& library() {
  static std::unique_ptr<Library> built = [] {
    auto lib = std::make_unique<Library>();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorma-live-write-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    lib->dir = pattern;
    auto opened = database::open_library_database(lib->dir);
    check_result(opened, "open");
    lib->pool = *opened;
    auto now = insights::insights_now(std::chrono::system_clock::now());
    check_result(now, "now");
    lib->now = *now;
    std::fprintf(stderr, "building the live-write library (2,000 meetings, 3,000 references)\n");
    fill(*lib->pool, lib->now.seconds);
    return lib;
  }();
  return *built;
}

// Writes one line of the live meeting every 250 ms until stopped, as the
// recording's store does, and keeps the worst delay from a tick to its commit.
class LiveLines {
public:
  LiveLines(database::DbPool& pool, int run)
      : pool_(pool), run_(run), thread_([this] { run_lines(); }) {}
  ~LiveLines() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
  }
  double worst_ms() const { return worst_ms_; }
  int written() const { return written_; }

private:
  void run_lines() {
    auto tick = Clock::now();
    while (!stopping_) {
      tick += kLinePeriod;
      std::this_thread::sleep_until(tick);
      {
        auto writer = pool_.lock_writer();
        check_result(writer, "live writer");
        const double at = 0.25 * written_;
        check_result(database::run_statement(
                         writer->connection(),
                         "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                         "endTime, createdAt) VALUES (?1, ?2, NULL, 'mic', 'a live line', ?3, ?4, "
                         "?5)",
                         fmt::format("live-{}-{}", run_, written_), kLiveMeeting, at, at + 0.25,
                         at),
                     "live line");
      }
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - tick).count();
      worst_ms_ = std::max(worst_ms_, ms);
      ++written_;
    }
  }

  database::DbPool& pool_;
  const int run_;
  std::atomic<bool> stopping_{false};
  double worst_ms_ = 0; // read after the join
  int written_ = 0;
  std::thread thread_;
};

// The longest writer hold the pool logged while `logs` listened, in ms, and
// the file and line that held it.
struct LoggedHold {
  double ms = 0;
  std::string site;
};

// Of the holds taken in a file whose path contains `file` only, when given.
LoggedHold longest_logged_hold(const vorma::testing::LogCapture& logs, std::string_view file = {}) {
  constexpr std::string_view kHeld = "kind=writer held=";
  LoggedHold longest;
  for (const auto& line : logs.lines()) {
    const std::string& m = line.message;
    const auto at = m.find(kHeld);
    if (at == std::string::npos) continue;
    const double ms = std::stod(m.substr(at + kHeld.size()));
    if (ms <= longest.ms) continue;
    const auto site = m.find(" at=");
    const std::string where = site == std::string::npos ? std::string() : m.substr(site + 4);
    if (!file.empty() && where.find(file) == std::string::npos) continue;
    longest = {ms, where};
  }
  return longest;
}

// Runs `job` (again, while it has taken less than kLeastJobTime and has more
// to do) beside the live lines and reports the lines' worst delay.
void beside_live_lines(benchmark::State& state, const std::function<bool(Library&)>& job) {
  Library& lib = library();
  for (auto _ : state) {
    (void)lib.pool->take_index_upkeep_figures();
    vorma::testing::LogCapture logs;
    LiveLines lines(*lib.pool, lib.live_runs++);
    const auto started = Clock::now();
    int runs = 0;
    bool more = true;
    do {
      more = job(lib);
      ++runs;
    } while (more && Clock::now() - started < kLeastJobTime);
    const auto took = Clock::now() - started;
    lines.stop();
    state.SetIterationTime(std::chrono::duration<double>(took).count() / runs);
    state.counters["worst_line_write_ms"] = lines.worst_ms();
    state.counters["lines"] = lines.written();
    const LoggedHold hold = longest_logged_hold(logs);
    state.counters["longest_logged_hold_ms"] = hold.ms;
    // The pool's own index merge steps, which run beside every job.
    state.counters["longest_merge_step_hold_ms"] =
        longest_logged_hold(logs, "app/database/pool.cpp").ms;
    const auto merges = lib.pool->take_index_upkeep_figures();
    state.counters["merge_steps"] = static_cast<double>(merges.steps);
    state.counters["longest_merge_step_ms"] =
        std::chrono::duration<double, std::milli>(merges.longest_wall).count();
    state.counters["longest_merge_step_cpu_ms"] =
        std::chrono::duration<double, std::milli>(merges.longest_cpu).count();
    state.SetLabel(hold.site);
    state.counters["job_runs"] = runs;
  }
}

// The worker's first round on a library without insight data: the
// preparation and the drain of every meeting.
void BM_LiveLinesBesideInsightsFirstDrain(benchmark::State& state) {
  beside_live_lines(state, [](Library& lib) {
    {
      auto writer = lib.pool->lock_writer();
      check_result(writer, "writer");
      check(writer->connection().execute(
                "DELETE FROM insight_meeting_speaker; DELETE FROM insight_meeting; "
                "DELETE FROM insight_dirty; DELETE FROM insight_state; "
                "DELETE FROM insight_dictation_bucket"),
            "clear insights");
    }
    check(insights::prepare_insights(*lib.pool), "prepare");
    check_result(insights::refresh_dirty_insights(*lib.pool, insights::kOldestMarkFirst), "drain");
    return true;
  });
}

void BM_LiveLinesBesideInsightsSnapshot(benchmark::State& state) {
  beside_live_lines(state, [](Library& lib) {
    check_result(insights::insights_snapshot(*lib.pool, insights::InsightsRange::AllTime, lib.now),
                 "snapshot");
    return true;
  });
}

void BM_LiveLinesBesidePeopleSearch(benchmark::State& state) {
  beside_live_lines(state, [](Library& lib) {
    check_result(speaker::store::list_speakers(*lib.pool, std::string("Person 1")), "search");
    check_result(speaker::store::list_speakers(*lib.pool, std::nullopt), "people");
    return true;
  });
}

void BM_LiveLinesBesideRoster(benchmark::State& state) {
  beside_live_lines(state, [](Library& lib) {
    check_result(speaker::store::fetch_meeting_speaker_roster(*lib.pool), "roster");
    return true;
  });
}

// One meeting deleted after another (up to 500, 10 ms apart, as commands of
// a selection arrive), each with voice references taken from it (its rollup
// is frozen on the way). Back to back, without the pause, the deleting thread
// takes the writer again before a waiting line does.
void BM_LiveLinesBesideMeetingDeletes(benchmark::State& state) {
  beside_live_lines(state, [](Library& lib) {
    check(meetings::delete_meeting(*lib.pool, fixture_id(1, lib.next_deleted++)), "delete");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return lib.next_deleted < 500;
  });
}

BENCHMARK(BM_LiveLinesBesideInsightsFirstDrain)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLinesBesideInsightsSnapshot)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLinesBesidePeopleSearch)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLinesBesideRoster)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveLinesBesideMeetingDeletes)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
