// Looking for one speaker across a library of 5,000 recorded meetings: each
// meeting has three of 40 known voices as participants and 20 lines of
// theirs (192-float embeddings, one stored reference per speaker), and one
// meeting in ten also holds unassigned lines of the scanned voice. The scan
// re-matches every meeting the speaker is not in without writing, alone and
// as the command (with its progress events). Goal: a few seconds for the
// whole library (the user watches a progress bar).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/commands/command_context.h"
#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/app_handle.h"
#include "app/frame/runtime.h"
#include "app/frame/state.h"
#include "app/speaker/commands/scan.h"
#include "app/speaker/voice_refs/scan.h"
#include "bench/bench_library.h"
#include "bench/counting_shell.h"
#include "bench/synthetic_voices.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

// At 20 lines each, the library holds 100,000 lines.
constexpr int kMeetings = 5000;
constexpr int kLinesPerMeeting = 20;
constexpr int kVoices = 40;
constexpr int kPerMeeting = 3;
constexpr int kDims = 192;
// Must stay outside the range that participants are drawn from, which starts at 1; otherwise some
// meetings would already include the scanned speaker.
constexpr int kTarget = 0; // the scanned speaker

std::string speaker_id(int k) { return vorma::bench::fixture_id(3, static_cast<std::uint64_t>(k)); }
std::string meeting_id(int m) { return vorma::bench::fixture_id(1, static_cast<std::uint64_t>(m)); }
std::string line_id(int m, int n) {
  return vorma::bench::fixture_id(2, static_cast<std::uint64_t>(m * kLinesPerMeeting + n));
}

void fill(database::DbPool& pool) {
  std::mt19937 rng(11);
  const auto centres = vorma::bench::voice_centres(rng, kVoices, kDims);
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  for (int k = 0; k < kVoices; ++k) {
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         speaker_id(k), fmt::format("Speaker {}", k)),
                 "speaker");
    // The loop starts at 0, so the scanned speaker gets a reference too; without it there would be
    // no stored voice to look for.
    check_result(
        database::run_statement(
            conn,
            "INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
            "createdAt) VALUES (?1, 0, ?2, 8.0, 1)",
            speaker_id(k),
            vorma::inference::embedding_to_blob(vorma::bench::voice_near(centres[k], rng, 0.35f))),
        "voice reference");
  }
  std::uniform_int_distribution<int> other(1, kVoices - 1);
  for (int m = 0; m < kMeetings; ++m) {
    check_result(database::run_statement(conn,
                                         "INSERT INTO meeting (id, startedAt, state) "
                                         "VALUES (?1, ?2, 'ended')",
                                         meeting_id(m), 1.0e9 + m * 3600.0),
                 "meeting");
    std::vector<int> people;
    // Draws again on a duplicate, so the three participants are distinct. This ends only because
    // there are more voices to draw from (39) than places to fill.
    while (people.size() < kPerMeeting) {
      const int k = other(rng);
      if (std::find(people.begin(), people.end(), k) == people.end()) people.push_back(k);
    }
    // The scanned speaker is not added here even where their voice is heard, so none of the 5,000
    // meetings counts them as a participant.
    for (int k : people)
      check_result(database::run_statement(conn,
                                           "INSERT INTO meeting_participant (meetingId, "
                                           "speakerId, addedAt) VALUES (?1, ?2, 1)",
                                           meeting_id(m), speaker_id(k)),
                   "participant");
    // True for meetings 0, 10, 20 and so on, 500 in all.
    const bool target_speaks = m % 10 == 0;
    for (int n = 0; n < kLinesPerMeeting; ++n) {
      const bool target_line = target_speaks && n % 4 == 0;
      const int voice = target_line ? kTarget : people[n % kPerMeeting];
      // Stays empty for the scanned voice, which is what makes those lines unassigned. The same
      // value decides assignmentKind and matchRule below, so a line has all three or none.
      std::optional<std::string> speaker;
      if (!target_line) speaker = speaker_id(voice);
      // Lines start 12 seconds apart and last 9, so they never overlap; the last one runs from 228
      // to 237.
      const double start = n * 12.0;
      check_result(database::run_statement(
                       conn,
                       "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, "
                       "endTime, embedding, createdAt, assignmentKind, matchRule) VALUES (?1, ?2, "
                       "?3, ?4, 'a line of words', ?5, ?6, ?7, 1, ?8, ?9)",
                       line_id(m, n), meeting_id(m), speaker, n % 2 ? "system" : "microphone",
                       start, start + 9.0,
                       vorma::inference::embedding_to_blob(
                           vorma::bench::voice_near(centres[voice], rng, 0.35f)),
                       speaker ? std::optional<std::string>("matched") : std::nullopt,
                       speaker ? std::optional<std::string>("flat") : std::nullopt),
                   "segment");
    }
  }
  check(vorma::app::database::commit_transaction(*tx), "commit");
}

// The folder is declared before the pool, so it exists when the constructor opens the database and
// is removed only after this object has let go of the pool.
struct Library {
  vorma::testing::TempFolder dir{"vorma-scan-bench"};
  std::shared_ptr<database::DbPool> pool;
  Library() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    pool = *opened;
    fill(*pool);
  }
};

// Built once for both benchmarks.
Library& library() {
  // Built by whichever benchmark asks first, ahead of its timed loop. Sharing it works because the
  // scan does not write: each pass sees the same unassigned lines.
  static Library lib;
  return lib;
}

void BM_ScanSpeakerMeetings(benchmark::State& state) {
  Library& lib = library();
  std::size_t candidates = 0;
  std::size_t reports = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter shows the reports of the last scan and not the sum of
    // all three.
    reports = 0;
    // The callback ignores its two numbers and only counts. The count is a plain variable, so it
    // relies on the scan not calling back from several threads at once.
    auto found = speaker::scan_speaker_meetings(*lib.pool, speaker_id(kTarget),
                                                [&](std::size_t, std::size_t) { ++reports; });
    check_result(found, "scan_speaker_meetings");
    candidates = found->size();
  }
  state.counters["meetings"] = kMeetings;
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["progress_reports"] = static_cast<double>(reports);
}
// A fixed count of three keeps the run short, since one pass covers every meeting, and skips the
// search for a suitable iteration count.
BENCHMARK(BM_ScanSpeakerMeetings)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same scan as the page calls it: the reference check first, then the
// scan on the blocking pool with one `speaker:scan_progress` per meeting.
void BM_ScanSpeakerMeetingsCommand(benchmark::State& state) {
  Library& lib = library();
  vorma::bench::CountingShell shell;
  Runtime runtime{1, 1};
  AppHandle app{shell, runtime};
  auto app_state = std::make_shared<AppState>();
  // Shares the pool with the static library, so it outlives this app and stays open for later
  // benchmarks.
  app_state->db = lib.pool;
  app.register_state(app_state);

  std::size_t candidates = 0;
  std::uint64_t emits = 0;
  for (auto _ : state) {
    // The shell's count keeps growing over its lifetime, so each pass takes a difference: from
    // 5,000 before to 10,000 after gives 5,000 events for that call.
    const std::uint64_t before = shell.emits;
    CommandContext call("db_scan_speaker_meetings", vorma::Json{{"speakerId", speaker_id(kTarget)}},
                        "main", app);
    auto found = speaker::commands::db_scan_speaker_meetings_command(call);
    check_result(found, "db_scan_speaker_meetings");
    candidates = (*found)["candidates"].size();
    emits = shell.emits - before;
  }
  state.counters["meetings"] = kMeetings;
  state.counters["candidates"] = static_cast<double>(candidates);
  state.counters["progress_events"] = static_cast<double>(emits);
  // Stops the runtime while the shell, app and state that its work may use are still alive.
  runtime.shutdown();
}
BENCHMARK(BM_ScanSpeakerMeetingsCommand)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
