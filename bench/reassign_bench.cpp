// A user's correction and a stored re-match on a two-hour meeting: 2,000
// lines of ten known voices (every tenth line long enough to anchor the
// sweep), a fifth of them misattributed, each speaker with one stored voice
// reference. `reassign_commit` moves one misattributed long line (plan, sweep
// with the new voice, extra references, one transaction); `rematch_meeting`
// re-scores and stores the whole meeting; `reassign_transaction` applies a
// plan of 2,000 line moves (every line of the meeting) in the one
// reassignment transaction. Goal: each a few seconds at most (all are waits
// the user sees).
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/core.h>

#include "app/database/connection.h"
#include "app/database/pool.h"
#include "app/frame/state.h"
#include "app/speaker/matcher.h"
#include "app/speaker/store/reassignment.h"
#include "app/speaker/voice_refs/plan.h"
#include "app/speaker/voice_refs/rematch.h"
#include "bench/bench_library.h"
#include "vorma-core/testing/temp_dir.h"
#include "vorma-inference/embedding.h"

namespace {

using namespace vorma::app;
using vorma::bench::check;
using vorma::bench::check_result;

constexpr int kLines = 2000;
constexpr int kSpeakers = 10;
constexpr int kDims = 192;
constexpr double kMeetingSeconds = 2 * 60 * 60;

std::string speaker_id(int k) { return vorma::bench::fixture_id(3, static_cast<std::uint64_t>(k)); }
std::string line_id(int n) { return vorma::bench::fixture_id(2, static_cast<std::uint64_t>(n)); }
const std::string kMeetingId = vorma::bench::fixture_id(1, 1);
// A long line of speaker 9's voice, stored as speaker 3's.
constexpr int kMovedLine = 1230;

std::vector<float> unit(std::vector<float> v) {
  double norm = 0;
  for (float x : v)
    norm += double(x) * x;
  for (float& x : v)
    x = static_cast<float>(x / std::sqrt(norm));
  return v;
}

// A voice near speaker k's centre.
std::vector<float> voice_near(const std::vector<float>& centre, std::mt19937& rng, float spread) {
  std::normal_distribution<float> noise(0, spread / std::sqrt(float(kDims)));
  std::vector<float> v = centre;
  for (float& x : v)
    x += noise(rng);
  return unit(std::move(v));
}

void fill(database::DbPool& pool) {
  std::mt19937 rng(7);
  std::normal_distribution<float> axis(0, 1);
  std::vector<std::vector<float>> centres;
  for (int k = 0; k < kSpeakers; ++k) {
    std::vector<float> c(kDims);
    for (float& x : c)
      x = axis(rng);
    centres.push_back(unit(std::move(c)));
  }
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  auto tx = (*writer)->begin();
  check_result(tx, "begin");
  database::Connection& conn = tx->connection();
  check_result(database::run_statement(conn,
                                       "INSERT INTO meeting (id, startedAt, state) "
                                       "VALUES (?1, 1, 'ended')",
                                       kMeetingId),
               "meeting");
  for (int k = 0; k < kSpeakers; ++k) {
    check_result(database::run_statement(conn, "INSERT INTO speaker (id, label) VALUES (?1, ?2)",
                                         speaker_id(k), fmt::format("Speaker {}", k)),
                 "speaker");
    for (int slot = 0; slot < 1; ++slot)
      check_result(database::run_statement(
                       conn,
                       "INSERT INTO voice_reference (speakerId, slot, embedding, duration, "
                       "createdAt) VALUES (?1, ?2, ?3, 8.0, 1)",
                       speaker_id(k), slot,
                       vorma::inference::embedding_to_blob(voice_near(centres[k], rng, 0.3f))),
                   "voice reference");
  }
  std::uniform_int_distribution<int> who(0, kSpeakers - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  const double step = kMeetingSeconds / kLines;
  for (int n = 0; n < kLines; ++n) {
    const bool long_line = n % 10 == 0;
    const int voice = n == kMovedLine ? 9 : who(rng);
    int stored = voice;
    const int roll = percent(rng);
    if (n == kMovedLine)
      stored = 3;
    else if (roll < 10)
      stored = (voice + 1) % kSpeakers;
    else if (roll < 20)
      stored = -1;
    const double start = n * step;
    const double end = start + (long_line ? 10.0 : step * 0.8);
    std::optional<std::string> speaker;
    if (stored >= 0) speaker = speaker_id(stored);
    check_result(
        database::run_statement(
            conn,
            "INSERT INTO segment (id, meetingId, speakerId, source, text, startTime, endTime, "
            "embedding, createdAt, assignmentKind, matchRule, embeddingWindowStartSec, "
            "embeddingWindowLenSec) VALUES (?1, ?2, ?3, ?4, 'a line of words', ?5, ?6, ?7, 1, "
            "?8, ?9, ?10, ?11)",
            line_id(n), kMeetingId, speaker, n % 3 ? "system" : "microphone", start, end,
            vorma::inference::embedding_to_blob(
                voice_near(centres[voice], rng, long_line ? 0.35f : 1.4f)),
            speaker ? std::optional<std::string>("matched") : std::nullopt,
            speaker ? std::optional<std::string>("flat") : std::nullopt,
            long_line ? std::optional<std::int64_t>(1) : std::nullopt,
            long_line ? std::optional<std::int64_t>(8) : std::nullopt),
        "segment");
  }
  check(conn.execute("CREATE TABLE bench_original AS SELECT id, speakerId, manualAssignment, "
                     "assignmentKind, matchRule, confidence FROM segment"),
        "snapshot");
  check(database::commit_transaction(*tx), "commit");
}

// Undoes what one iteration stored.
void restore(database::DbPool& pool) {
  auto writer = pool.lock_writer();
  check_result(writer, "writer");
  check((*writer)->execute(
            "UPDATE segment SET (speakerId, manualAssignment, assignmentKind, matchRule, "
            "confidence) = (SELECT speakerId, manualAssignment, assignmentKind, matchRule, "
            "confidence FROM bench_original o WHERE o.id = segment.id); "
            "DELETE FROM voice_reference WHERE slot > 0; DELETE FROM meeting_participant"),
        "restore");
}

struct Library {
  vorma::testing::TempFolder dir{"vorma-reassign-bench"};
  std::shared_ptr<database::DbPool> pool;
  Library() {
    auto opened = database::open_library_database(dir.path());
    check_result(opened, "library");
    pool = *opened;
    fill(*pool);
  }
};

void BM_RematchMeeting(benchmark::State& state) {
  Library lib;
  std::size_t changed = 0;
  for (auto _ : state) {
    auto working = speaker::build_meeting_matcher(*lib.pool, kMeetingId);
    auto reports = speaker::rematch_meeting(*lib.pool, *working, kMeetingId);
    check_result(reports, "rematch_meeting");
    changed = reports->assignments.size() + reports->unassignments.size();
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_RematchMeeting)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReassignCommit(benchmark::State& state) {
  Library lib;
  AppState app_state;
  app_state.db = lib.pool;
  const speaker::ClipExtractor carve = [](std::string_view, double start, double end) {
    return std::optional(speaker::Clip(static_cast<std::size_t>((end - start) * 64000), 0));
  };
  std::size_t rematched = 0;
  std::size_t learnt = 0;
  for (auto _ : state) {
    auto outcome = speaker::reassign_commit(
        app_state, *app_state.active_matcher, line_id(kMovedLine), speaker_id(9),
        speaker::Clip(10 * 64000, 0), carve, /*active_meeting=*/false, /*pin_participant=*/true,
        speaker::store::NoGuard{});
    check_result(outcome, "reassign_commit");
    rematched = outcome->rematched.size() + outcome->unassigned.size();
    learnt = outcome->extra_created.size() + (outcome->primary_created ? 1 : 0);
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["rematched"] = static_cast<double>(rematched);
  state.counters["refs_learnt"] = static_cast<double>(learnt);
}
BENCHMARK(BM_ReassignCommit)->Unit(benchmark::kMillisecond)->Iterations(5);

// A sweep's worth of moves: every line to the next speaker, as a matcher would plan them.
void BM_ReassignTransaction(benchmark::State& state) {
  Library lib;
  speaker::store::ReassignmentPlan plan;
  for (int n = 0; n < kLines; ++n)
    plan.updates.push_back(speaker::store::MatchedUpdate{
        line_id(n), speaker_id((n + 1) % kSpeakers), 0.8f, speaker::MatchRule::Flat});
  std::size_t moved = 0;
  for (auto _ : state) {
    auto outcome =
        speaker::store::reassign_segment_speaker(*lib.pool, plan, speaker::store::NoGuard{});
    check_result(outcome, "reassign_segment_speaker");
    moved = plan.updates.size() - outcome->skipped_segment_ids.size();
    state.PauseTiming();
    restore(*lib.pool);
    state.ResumeTiming();
  }
  state.counters["moved"] = static_cast<double>(moved);
}
BENCHMARK(BM_ReassignTransaction)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
